// A data set's rows as the driver writes them into cells the set owns (SQLBindCol): each column
// bound once, one row a fetch, or a block of rows a fetch (SQLExtendedFetch) where the driver
// can still read a long value of any row of the block (SQLSetPos, then SQLGetData). The columns
// read the current row's values from their cells; what does not fit a cell they read again,
// whole, through SQLGetData.
//
// Each row keeps the results a fetch of that row alone would have given: the rows of a block
// before a row that failed are delivered, then the failure, with the diagnostics the block's
// fetch reported (read at once: the reads of the rows before it would clear them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "autort/error.hpp"
#include "platform/narrow_text.h"
#include "platform/odbc.h"

namespace nuva {

// A column that shows the current row's value straight from its cell until the set moves on
// without it: told before the cells change, it keeps the value it shows (a copy of its own).
class CellViewer {
public:
    virtual void keepCurrentValue() noexcept = 0;

protected:
    ~CellViewer() = default;
};

class BoundRows {
public:
    struct Column {
        uint16_t number = 0;  // in the result, from 1
        int16_t cType = odbc::SQL_C_CHAR;
        uint32_t width = 0;   // bytes a cell holds (text: its terminator included)
    };
    struct Cell {
        const char* data;
        int64_t indicator;  // as the driver wrote it: a length, SQL_NULL_DATA or SQL_NO_TOTAL
        uint32_t width;
    };

    // Binds the columns on the statement, rows at a time (1: SQLFetch; more: SQLExtendedFetch).
    // Null when the driver refuses a binding or the block size: the statement is then unbound
    // again and nothing about it has changed.
    static std::shared_ptr<BoundRows> bind(odbc::Handle hStmt, const std::vector<Column>& columns, uint32_t rows,
                                           const platform::CodePage& codePage);
    BoundRows(const BoundRows&) = delete;
    BoundRows& operator=(const BoundRows&) = delete;

    // Makes the next row current and gives what a fetch of that row alone gives. Any result but
    // SQL_SUCCESS and SQL_SUCCESS_WITH_INFO leaves no row current; a failure's diagnostics are
    // then failure()'s (or the statement's own, where failure() has none).
    odbc::Return next(const odbc::ResolvedStatement& hStmt);
    // The diagnostics of a row that failed inside a block, read when the block came.
    const std::optional<rt::Error>& failure() const noexcept { return failure_; }

    bool hasRow() const noexcept { return hasRow_; }
    // Where the cells of the column bound in place k (the order bind() was given) are: good until
    // release(), so a column may keep it.
    struct Place {
        const char* cells = nullptr;
        const odbc::dm::SQLLEN* indicators = nullptr;
        uint32_t width = 0;
    };
    Place place(size_t k) const noexcept {
        return Place{cells_.get() + slots_[k].offset, indicators_.data() + k * rows_, slots_[k].width};
    }
    // The current row's cell at a place.
    Cell cell(const Place& p) const noexcept {
        return Cell{p.cells + size_t(current_) * p.width, p.indicators[current_], p.width};
    }
    Cell cell(size_t k) const noexcept { return cell(place(k)); }
    // Makes the current row the one that SQLGetData reads: a row of a block needs SQLSetPos
    // first. False when the driver refused.
    bool position(const odbc::ResolvedStatement& hStmt);
    // The statement is going: no row is current any more, and the cells go (the columns that
    // share this object may outlive the set).
    void release() noexcept;

    // The columns that show the current row from their cells.
    void watch(CellViewer& viewer) { viewers_.push_back(&viewer); }
    void unwatch(CellViewer& viewer) noexcept;
    // Each column that shows the current row keeps its value and stops showing the cells: before
    // anything but the same columns' reads changes what the cells hold.
    void keepViewedValues() noexcept;

    uint32_t rowsPerFetch() const noexcept { return rows_; }

private:
    BoundRows() = default;

    struct Slot {
        size_t offset;  // of the column's first cell in cells_
        uint32_t width;
    };
    odbc::Return nextBlock(const odbc::ResolvedStatement& hStmt);

    platform::CodePage codePage_ = platform::CodePage::current();
    std::vector<Slot> slots_;
    // Column after column, each `rows_` cells wide; left unwritten until the driver writes them
    // (a block's cells may take a few hundred kB, which zeroing would cost every set).
    std::unique_ptr<char[]> cells_;
    std::vector<odbc::dm::SQLLEN> indicators_;  // column after column
    std::vector<uint16_t> status_;          // a block's row statuses
    uint32_t rows_ = 1;
    uint32_t fetched_ = 0;   // rows the last block brought
    uint32_t current_ = 0;   // row of the block that is current
    bool hasRow_ = false;
    bool started_ = false;   // a block has been fetched
    bool positioned_ = false;  // the driver's position is the current row
    bool failsAfterBlock_ = false;  // the block failed after the rows it brought
    odbc::Return blockResult_ = odbc::SQL_SUCCESS;
    std::optional<rt::Error> failure_;
    std::optional<rt::Error> blockFailure_;  // read when a block reported a failed row
    std::vector<CellViewer*> viewers_;
};

}  // namespace nuva
