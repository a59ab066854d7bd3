#include "resultset/data_set.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "autort/collection_object.hpp"
#include "autort/error.hpp"
#include "autort/events.hpp"
#include "autort/variant.hpp"
#include "platform/odbc.h"
#include "resultset/data_column.h"
#include "resultset/component_error.h"
#include "resultset/statement_error.h"

namespace nuva {

namespace {

// One number, two failures: only the description tells them apart.
constexpr int32_t kReleaseFailed = kErrorBase + 40;  // 0x80040028
constexpr int32_t kDiscarded = kErrorBase + 40;

rt::String trimTrailingBlanks(const rt::String& name) {
    const size_t end = name.find_last_not_of(u' ');
    return end == rt::String::npos ? rt::String() : name.substr(0, end + 1);
}

}  // namespace

DataSet::DataSet(ResultSetFactory& factory)
    : factory_(factory), colColumns_(rt::makeCollection<ColumnList>(*this)) {}

DataSet::~DataSet() {
    // A client may keep Columns beyond the set.
    colColumns_->set_ = nullptr;
    if (hStmt_) {
        try {
            closeStatement(true);
        } catch (...) {
            // Destruction ignores every error, and tries the release only once.
            hStmt_.release();
        }
    }
    // The columns go before the connection.
    colColumns_.reset();
    oConnection_.reset();
}

void DataSet::CloseStmt() {
    // Leaving the open list may drop the last reference but the caller's.
    rt::ComPtr<DataSet> keepAlive(this);
    closeStatement(false);
}

void DataSet::closeStatement(bool destroying) {
    for (int32_t n = colColumns_->Count(); n > 0; n = colColumns_->Count()) colColumns_->removeAt(n);

    // Asked also when no statement is held; only an error keeps the statement.
    if (hStmt_.free() == odbc::SQL_ERROR) rt::raise(kReleaseFailed, u"Error releasing Stmt!!!");
    // The statement that wrote into the cells is gone: so are they, whoever shares them.
    if (rows_) rows_->release();

    // A set being destroyed is in no open list (the list would hold it), and the owner must
    // not be handed an object whose count already reached 0.
    if (oConnection_ && !destroying) oConnection_->RemoveDataSet(*this);
    rt::ProcessPendingEvents();
}

bool DataSet::CheckOpen() const {
    if (!hStmt_) rt::raise(kDiscarded, u"Object already discarded!!");
    return true;
}

bool DataSet::Eof() const {
    CheckOpen();
    return bEOF_;
}

void DataSet::MovePrev() const { CheckOpen(); }
void DataSet::MoveLast() const { CheckOpen(); }
void DataSet::MoveFirst() const { CheckOpen(); }

// Columns is the live collection, so an item may be something other than a column: the walk
// fails there with a type mismatch, the columns before it already done.
template <class F>
void DataSet::forEachColumn(F&& f) {
    const ColumnWalk& walk = columnWalk();
    for (DataColumn* column : walk.columns) f(*column);
    if (walk.endsAtAForeignItem) rt::raisePlatform(rt::errors::TypeMismatch);
}

// Nothing a walk does (reading a value, keeping the first row) changes Columns, so the walk can
// go over what it found when it started.
const DataSet::ColumnWalk& DataSet::columnWalk() {
    const uint64_t changes = colColumns_->changes();
    if (walk_.known && walk_.changes == changes) return walk_;
    // A column that leaves the walk keeps the value it shows.
    if (rows_) rows_->keepViewedValues();
    walk_.known = false;
    walk_.columns.clear();
    walk_.endsAtAForeignItem = false;
    for (int32_t i = 1, count = colColumns_->Count(); i <= count; ++i) {
        DataColumn* column = rt::implOf<DataColumn>(colColumns_->at(i).toObject().get()).get();
        if (!column) {
            walk_.endsAtAForeignItem = true;
            break;
        }
        walk_.columns.push_back(column);
        // A column of this statement that was not bound (the set bound the columns it walked
        // first) reads through SQLGetData, positioned on the current row of a block.
        if (rows_ && column->statement() == hStmt_.get() && !column->readsFrom(*rows_))
            column->ReadFrom(rows_, DataColumn::kNotBound);
    }
    walk_.changes = changes;
    walk_.known = true;
    return walk_;
}

void DataSet::MoveNext() {
    CheckOpen();
    // Finding the columns may let references go; after that nothing in the row's reads can free
    // the statement, so it is looked up once for all of them.
    const ColumnWalk& walk = columnWalk();
    if (!rowsChosen_) bindColumns(walk);
    const odbc::ResolvedStatement statement(hStmt_.get());
    const odbc::Return result = rows_ ? rows_->next(statement) : odbc::SQLFetch(statement);
    // A fetch that reports a warning still delivered its row.
    bEOF_ = !(result == odbc::SQL_SUCCESS || result == odbc::SQL_SUCCESS_WITH_INFO);
    if (bEOF_) {
        // No row is current. SQL_NO_DATA ends the data; any other result loses the rest of it,
        // which the client must hear of: its state and message, read before anything else is
        // called on the statement. The set stays open for CloseStmt.
        std::optional<rt::Error> failure;
        if (result != odbc::SQL_NO_DATA_FOUND)
            failure = rows_ && rows_->failure() ? *rows_->failure()
                                                : statementError(0, 0, hStmt_.get(), reading_.codePage);
        for (DataColumn* column : walk.columns) column->ClearValue();
        if (failure) throw *failure;
    } else {
        // Every column reads its value; the first read the driver refused is raised afterwards.
        DataColumn::RowReads row;
        for (DataColumn* column : walk.columns) column->FetchValue(statement, row);
        if (row.refused) throw *row.refused;
    }
    if (walk.endsAtAForeignItem) rt::raisePlatform(rt::errors::TypeMismatch);
}

namespace {

// The cells of a set take at most about this many bytes: as many rows of a block as fit (a row
// wider than this is fetched alone, in narrower cells).
constexpr size_t kMostBlockBytes = 256 * 1024;

}  // namespace

void DataSet::bindColumns(const ColumnWalk& walk) {
    rowsChosen_ = true;
    if (!fetching_.bindColumns || !odbc::HasBoundReads()) return;
    std::vector<BoundRows::Column> cells;
    std::vector<DataColumn*> bound, unbound;
    size_t rowWidth = 0;
    for (DataColumn* column : walk.columns) {
        // A column of another statement, or one put into Columns twice, reads as it would.
        if (column->statement() != hStmt_.get() || std::find(bound.begin(), bound.end(), column) != bound.end() ||
            std::find(unbound.begin(), unbound.end(), column) != unbound.end())
            continue;
        const std::optional<BoundRows::Column> cell = column->boundColumn(fetching_.bindDoubles);
        if (!cell) {
            unbound.push_back(column);
            continue;
        }
        cells.push_back(*cell);
        bound.push_back(column);
        rowWidth += cell->width;
    }
    if (cells.empty()) return;
    // A row of many wide columns gets narrower cells: a value longer than its cell is read whole
    // all the same, through SQLGetData.
    if (rowWidth > kMostBlockBytes) {
        const uint32_t most = uint32_t(std::max<size_t>(kMostBlockBytes / cells.size(), 64));
        rowWidth = 0;
        for (BoundRows::Column& cell : cells) {
            if (cell.cType == odbc::SQL_C_CHAR) cell.width = std::min(cell.width, most);
            rowWidth += cell.width;
        }
    }
    uint32_t rows = 1;
    if (fetching_.rowsPerFetch > 1) {
        // A block only where the driver already holds the whole result: reading ahead then reads
        // nothing a client could tell, and no failure while fetching can lose a row of it.
        int64_t count = -1;
        if (odbc::SQLRowCount(hStmt_.get(), count) == odbc::SQL_SUCCESS && count > 1)
            rows = uint32_t(std::min<size_t>({fetching_.rowsPerFetch, size_t(count), kMostBlockBytes / rowWidth}));
        rows = std::max<uint32_t>(rows, 1);
    }
    rows_ = BoundRows::bind(hStmt_.get(), cells, rows, reading_.codePage);
    if (!rows_ && rows > 1) rows_ = BoundRows::bind(hStmt_.get(), cells, 1, reading_.codePage);
    if (!rows_) return;
    for (size_t k = 0; k < bound.size(); ++k) bound[k]->ReadFrom(rows_, k);
    // The others read the statement's current row through SQLGetData, positioned on it first.
    for (DataColumn* column : unbound) column->ReadFrom(rows_, DataColumn::kNotBound);
}

void DataSet::CaptureFirstRow() {
    forEachColumn([](DataColumn& column) { column.SaveFirstRow(); });
}

rt::ComPtr<DataSetOwner> DataSet::Connection() const { return oConnection_; }

void DataSet::Connection(rt::ComPtr<DataSetOwner> connection) { oConnection_ = std::move(connection); }

rt::ComPtr<DataColumn> DataSet::AddColumn(const rt::String& name, int16_t column, int32_t sqlType,
                                          int32_t columnSize, int16_t decimalDigits) {
    return withReRaiseRule([&] {
        const rt::String trimmed = trimTrailingBlanks(name);
        rt::ComPtr<DataColumn> created = factory_.newDataColumn();
        created->oParent(rt::ComPtr<DataSet>(this));
        created->ReadValuesWith(reading_);
        created->Describe(trimmed, column, sqlType, columnSize, decimalDigits, hStmt_.get());
        colColumns_->Add(rt::Variant(static_cast<IUnknown*>(created.get())), rt::toUpper(trimmed));
        return created;
    });
}

namespace {

class PlainFactory final : public ResultSetFactory {
public:
    rt::ComPtr<DataSet> newDataSet() override { return rt::make<DataSet>(*this); }
    rt::ComPtr<DataColumn> newDataColumn() override { return rt::make<DataColumn>(); }
};

}  // namespace

ResultSetFactory& defaultResultSetFactory() noexcept {
    static PlainFactory factory;
    return factory;
}

}  // namespace nuva
