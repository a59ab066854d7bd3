// DataSet: a forward-only cursor over one executed ODBC statement. It owns the statement, keeps
// one DataColumn per result column in Columns (key: the upper-cased name), and gives the
// statement back in CloseStmt, which also takes the set out of its connection's open list.
//
// The set, its Columns, its columns and the connection's open list hold each other in cycles, which
// CloseStmt breaks; a set that nothing outside them holds any more is closed as CloseStmt closes it
// and goes. Who holds what, and how the set finds out: data_set_lifetime.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "autort/object.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "platform/odbc_handle.h"
#include "resultset/bound_rows.h"
#include "resultset/data_set_owner.h"
#include "resultset/result_set_factory.h"
#include "resultset/row_fetching.h"
#include "resultset/value_reading.h"

namespace nuva {

class ColumnList;
class DataColumn;

class DataSet : public rt::Object {
public:
    explicit DataSet(ResultSetFactory& factory = defaultResultSetFactory());
    ~DataSet() override;

    // A release that leaves the set with no more references than its cycles give it may have been
    // the last one from outside them.
    ULONG Release() override {
        const ULONG left = rt::Object::Release();
        if (left != 0 && mayBeForgotten()) memberReleased();
        return left;
    }

    // Empties Columns (last to first), releases the statement and leaves the connection's open
    // list; lets the host's pending events run last. A failed release raises "Error releasing
    // Stmt!!!" with the columns already gone and the set still open, so that a later call retries.
    void CloseStmt();
    // The live collection itself: what a client adds or removes changes what MoveNext refreshes.
    // (A reference to the set's own pointer: the caller takes a reference of its own if it keeps it.)
    const rt::ComPtr<ColumnList>& Columns() const { return colColumns_; }
    void Name(const rt::String& name) { sName_ = name; }
    rt::String Name() const { return sName_; }
    // The EOF property (EOF itself is a macro of the C library).
    bool Eof() const;
    void MovePrev() const;
    // Fetches the next row and has every column read its value. A warning still delivers the row;
    // SQL_NO_DATA ends the data silently. A fetch that fails ends it too (EOF, every value Empty)
    // and raises 0x80040032 with the driver's state and message, as does a value of a delivered
    // row that the driver refuses to read (after the other columns have read theirs).
    void MoveNext();
    void MoveLast() const;
    void MoveFirst() const;

    // For the query runner, which sets it once: the set owns the statement from here. A number
    // it held before is forgotten, not released.
    void StatementHandle(odbc::Handle hStmt) noexcept {
        hStmt_.release();
        hStmt_ = odbc::Statement(hStmt);
    }
    // How the columns added from here read their values.
    void ReadValuesWith(const ValueReading& reading) { reading_ = reading; }
    // How the rows are fetched: asked before the first MoveNext, which binds the columns.
    void FetchRowsWith(const RowFetching& fetching) { fetching_ = fetching; }
    rt::ComPtr<DataSetOwner> Connection() const;
    void Connection(rt::ComPtr<DataSetOwner> connection);
    // Creates, describes and adds one column; a name that Columns already holds (in any letter
    // case, trailing blanks aside) is refused. Errors come out with their number OR 0x80040000.
    rt::ComPtr<DataColumn> AddColumn(const rt::String& name, int16_t column, int32_t sqlType,
                                     int32_t columnSize, int16_t decimalDigits);
    // Every column keeps its current value as its first row.
    void CaptureFirstRow();

    // For the columns: one whose oParent is this set joins while it holds its reference to the
    // set and leaves before it lets the reference go.
    void columnJoined(DataColumn& column);
    void columnLeft(DataColumn& column) noexcept;
    // For the members of the cycles, after a release of theirs (data_set_lifetime.cpp).
    bool mayBeForgotten() const noexcept { return references() <= cycleLimit(); }
    void memberReleased() noexcept;

private:
    // Raises "Object already discarded!!" once the statement is released.
    bool CheckOpen() const;
    void closeStatement(bool destroying);
    template <class F>
    void forEachColumn(F&& f);
    struct ColumnWalk;
    const ColumnWalk& columnWalk();
    // Forgotten sets (data_set_lifetime.cpp).
    bool heldFromOutside() const noexcept;
    // The most references the cycles alone give the set: one from each column, one from the list.
    uint32_t cycleLimit() const noexcept { return uint32_t(children_.size() + 1); }
    bool holdsColumn(const rt::Variant& item, size_t position) const noexcept;
    void closeForgotten() noexcept;
    // Binds the columns of the first walk that belong to this statement (bound_rows.h).
    void bindColumns(const ColumnWalk& walk);

    ResultSetFactory& factory_;
    rt::String sName_;
    rt::ComPtr<ColumnList> colColumns_;
    bool bEOF_ = false;
    odbc::Statement hStmt_;
    rt::ComPtr<DataSetOwner> oConnection_;
    ValueReading reading_;
    RowFetching fetching_;
    // The bound cells, chosen at the first MoveNext; shared with the columns bound to them.
    std::shared_ptr<BoundRows> rows_;
    bool rowsChosen_ = false;
    // What the last walk over Columns found, kept while Columns stays unchanged: its items hold
    // the columns, so the pointers stay good, and a row asks no item for its column again.
    struct ColumnWalk {
        bool known = false;
        uint64_t changes = 0;                // Columns' count of changes when it was made
        std::vector<DataColumn*> columns;  // in Columns' order, up to the first item that is none
        bool endsAtAForeignItem = false;
    } walk_;
    // The columns whose oParent is this set, each holding one reference to it.
    std::vector<DataColumn*> children_;
    bool bForgotten_ = false;
};

}  // namespace nuva

// The other members of the set's cycles, whose own Release asks the set, come after it.
#include "resultset/column_list.h"
#include "resultset/data_column.h"
