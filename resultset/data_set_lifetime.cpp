// Forgotten data sets. The set, its Columns and its columns hold each other, and the connection's
// open list holds the set; none of these references lets a client reach the set. The set observes
// the releases of itself, of its Columns and of every column whose oParent it is, and once only
// these references are left it closes itself as CloseStmt does and goes.
#include <algorithm>

#include "resultset/data_column.h"
#include "resultset/data_set.h"

namespace nuva {

void DataSet::columnJoined(DataColumn& column) {
    children_.push_back(&column);
    column.observeReleases(this);
}

// Columns mostly leave last to first, as CloseStmt removes them.
void DataSet::columnLeft(DataColumn& column) noexcept {
    auto found = std::find(children_.rbegin(), children_.rend(), &column);
    if (found != children_.rend()) children_.erase(std::next(found).base());
}

void DataSet::released(rt::Object&) noexcept {
    // Calls from other threads are refused before they touch anything; their releases are too.
    if (bForgotten_ || !onOwnerThread() || heldFromOutside()) return;
    closeForgotten();
}

// Only reads counts and compares pointers: it calls nothing that could take or drop a reference.
// Where a reference cannot be placed (an item of Columns that holds the set, a column of this set
// kept in another set's Columns) it counts as held from outside.
bool DataSet::heldFromOutside() const noexcept {
    const uint32_t listed = oConnection_ ? oConnection_->openListEntries(*this) : 0;
    if (references() != listed + children_.size()) return true;
    if (colColumns_->references() != 1) return true;
    const int32_t count = colColumns_->Count();
    for (const DataColumn* column : children_) {
        uint32_t entries = 0;
        for (int32_t i = 1; i <= count; ++i) entries += column->heldIn(colColumns_->at(i));
        if (column->references() != entries) return true;
    }
    return false;
}

// Runs while the set is whole: the host's events that CloseStmt lets run may call anything but
// this set, which nobody can reach.
void DataSet::closeForgotten() noexcept {
    bForgotten_ = true;
    rt::ComPtr<DataSet> keepAlive(this);
    try {
        closeStatement(false);
    } catch (...) {
        // The statement stays for destruction to try again; the connection is free all the same.
        try {
            if (oConnection_) oConnection_->RemoveDataSet(*this);
        } catch (...) {
        }
    }
}

}  // namespace nuva
