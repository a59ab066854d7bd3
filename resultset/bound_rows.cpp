#include "resultset/bound_rows.h"

#include <algorithm>

#include "resultset/statement_error.h"

namespace nuva {

namespace {

bool delivered(odbc::Return result) { return result == odbc::SQL_SUCCESS || result == odbc::SQL_SUCCESS_WITH_INFO; }

// Cells of the 8-byte C types stay aligned: every column's cells start on a multiple of 8.
size_t rounded(size_t bytes) { return (bytes + 7) & ~size_t(7); }

}  // namespace

std::shared_ptr<BoundRows> BoundRows::bind(odbc::Handle hStmt, const std::vector<Column>& columns, uint32_t rows,
                                           const platform::CodePage& codePage) {
    if (columns.empty() || rows == 0) return nullptr;
    std::shared_ptr<BoundRows> bound(new BoundRows);
    bound->codePage_ = codePage;
    bound->rows_ = rows;
    size_t size = 0;
    for (const Column& c : columns) {
        bound->slots_.push_back(Slot{size, c.width});
        size += rounded(size_t(c.width) * rows);
    }
    bound->cells_.reset(new char[size]);
    bound->indicators_.assign(columns.size() * rows, 0);
    if (rows > 1) bound->status_.assign(rows, odbc::SQL_ROW_NOROW);

    bool refused = false;
    for (size_t k = 0; k < columns.size() && !refused; ++k) {
        const Column& c = columns[k];
        refused = !delivered(odbc::SQLBindCol(hStmt, c.number, c.cType, bound->cells_.get() + bound->slots_[k].offset,
                                              c.width, bound->indicators_.data() + k * rows));
    }
    if (!refused && rows > 1) refused = !delivered(odbc::SQLSetStmtOption(hStmt, odbc::SQL_ROWSET_SIZE, rows));
    if (refused) {
        odbc::SQLFreeStmt(hStmt, odbc::SQL_UNBIND);
        if (rows > 1) odbc::SQLSetStmtOption(hStmt, odbc::SQL_ROWSET_SIZE, 1);
        return nullptr;
    }
    return bound;
}

odbc::Return BoundRows::next(const odbc::ResolvedStatement& hStmt) {
    failure_.reset();
    positioned_ = rows_ == 1;
    if (rows_ == 1) {
        const odbc::Return result = odbc::SQLFetch(hStmt);
        hasRow_ = delivered(result);
        return result;
    }
    if (started_ && current_ + 1 < fetched_) {
        ++current_;
    } else if (failsAfterBlock_) {
        // The block that failed after its rows: the failure comes in the place of the next row.
        failsAfterBlock_ = false;
        hasRow_ = false;
        fetched_ = 0;
        failure_ = blockFailure_;
        return odbc::SQL_ERROR;
    } else {
        const odbc::Return result = nextBlock(hStmt);
        if (result != odbc::SQL_SUCCESS) return result;
    }
    // What a fetch of this row alone would have said.
    switch (status_[current_]) {
    case odbc::SQL_ROW_ERROR:
        hasRow_ = false;
        failure_ = blockFailure_;
        return odbc::SQL_ERROR;
    case odbc::SQL_ROW_SUCCESS_WITH_INFO:
        hasRow_ = true;
        return odbc::SQL_SUCCESS_WITH_INFO;
    default:
        hasRow_ = true;
        return blockResult_ == odbc::SQL_SUCCESS_WITH_INFO ? odbc::SQL_SUCCESS_WITH_INFO : odbc::SQL_SUCCESS;
    }
}

// SQL_SUCCESS once a block with rows has come and its first row is current; otherwise what ends
// the rows: SQL_NO_DATA, or the failure of a block that brought none.
odbc::Return BoundRows::nextBlock(const odbc::ResolvedStatement& hStmt) {
    hasRow_ = false;
    current_ = 0;
    fetched_ = 0;
    failsAfterBlock_ = false;
    blockFailure_.reset();
    std::fill(status_.begin(), status_.end(), odbc::SQL_ROW_NOROW);
    odbc::dm::SQLULEN fetched = 0;
    const odbc::Return result = odbc::SQLExtendedFetch(hStmt, fetched, status_.data());
    started_ = true;
    blockResult_ = result;
    fetched_ = delivered(result) || result == odbc::SQL_ERROR ? uint32_t(std::min<odbc::dm::SQLULEN>(fetched, rows_)) : 0;
    if (result == odbc::SQL_ERROR || result == odbc::SQL_SUCCESS_WITH_INFO) {
        // Read now, before anything else is called on the statement: the error of a row of the
        // block, or of the block itself.
        bool rowFailed = result == odbc::SQL_ERROR;
        for (uint32_t k = 0; k < fetched_ && !rowFailed; ++k) rowFailed = status_[k] == odbc::SQL_ROW_ERROR;
        if (rowFailed) blockFailure_ = statementError(0, 0, hStmt.number(), codePage_);
    }
    if (fetched_ == 0) {
        failure_ = blockFailure_;
        return result == odbc::SQL_SUCCESS || result == odbc::SQL_SUCCESS_WITH_INFO ? odbc::SQL_NO_DATA_FOUND : result;
    }
    // A block that failed after some of its rows, none of them marked: they are delivered, then
    // the failure.
    if (result == odbc::SQL_ERROR)
        failsAfterBlock_ = std::none_of(status_.begin(), status_.begin() + fetched_,
                                        [](uint16_t s) { return s == odbc::SQL_ROW_ERROR; });
    return odbc::SQL_SUCCESS;
}

bool BoundRows::position(const odbc::ResolvedStatement& hStmt) {
    if (positioned_) return true;
    positioned_ = delivered(odbc::SQLSetPos(hStmt, uint64_t(current_) + 1));
    return positioned_;
}

void BoundRows::unwatch(CellViewer& viewer) noexcept {
    const auto it = std::find(viewers_.begin(), viewers_.end(), &viewer);
    if (it != viewers_.end()) viewers_.erase(it);
}

void BoundRows::keepViewedValues() noexcept {
    // Each viewer's keepCurrentValue reads its cell; none of them watches again meanwhile.
    std::vector<CellViewer*> viewers;
    viewers.swap(viewers_);
    for (CellViewer* viewer : viewers) viewer->keepCurrentValue();
}

void BoundRows::release() noexcept {
    keepViewedValues();
    hasRow_ = false;
    fetched_ = 0;
    cells_.reset();
    std::vector<odbc::dm::SQLLEN>().swap(indicators_);
    slots_.clear();
}

}  // namespace nuva
