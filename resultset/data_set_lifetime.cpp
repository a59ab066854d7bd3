// Forgotten data sets.
//
// Who holds what: the set holds its Columns (a ColumnList) and its connection; Columns holds its
// items, among them the set's columns; each column whose oParent is the set holds the set and is
// one of its children; the connection's open list holds the set. None of these references lets a
// client reach the set: a client reaches it only through a reference of its own to the set, to
// its Columns, or to one of its children (or through anything else that holds one of them, which
// is a reference from outside like any other). CloseStmt breaks the cycles; a set that a client
// can no longer reach is closed as CloseStmt closes it, errors ignored, and goes, and with it the
// connection if only the set held that.
//
// How the set finds out: the last reference from outside goes in a release of the set, of its
// Columns or of one of its children, and each of these three classes has its own Release, which
// asks the set (memberReleased) once the release is done. The set then compares the counts with
// what the cycles hold. Only releases that leave the set itself with no more references than the
// cycles give it (one from each child, one from the list) can be that last one, so a client that
// holds the set pays for no more than that comparison on every release.
#include <algorithm>

#include "resultset/data_set.h"

namespace nuva {

void DataSet::columnJoined(DataColumn& column) { children_.push_back(&column); }

// Columns mostly leave last to first, as CloseStmt removes them.
void DataSet::columnLeft(DataColumn& column) noexcept {
    auto found = std::find(children_.rbegin(), children_.rend(), &column);
    if (found != children_.rend()) children_.erase(std::next(found).base());
}

void DataSet::memberReleased() noexcept {
    // The members belong to the owner thread; a release elsewhere is no moment to read them.
    if (bForgotten_ || !onOwnerThread() || heldFromOutside()) return;
    closeForgotten();
}

// Only reads counts and compares pointers: it calls nothing that could take or drop a reference.
// Where a reference cannot be placed (an item of Columns that holds the set, a column of this set
// kept in another set's Columns) it counts as held from outside.
bool DataSet::heldFromOutside() const noexcept {
    // The query runner enters a set in its connection's list once, so more references than the
    // columns' and one are held from outside (a set entered twice would only be kept, never
    // closed early).
    const uint32_t references = this->references();
    if (references > cycleLimit()) return true;
    const uint32_t listed = oConnection_ ? oConnection_->openListEntries(*this) : 0;
    if (references != listed + children_.size()) return true;
    if (colColumns_->references() != 1) return true;
    // Every item of Columns that holds a column is one of that column's references, so the
    // columns are held by Columns alone exactly when such items are as many as their references.
    uint64_t columnReferences = 0;
    for (const DataColumn* column : children_) columnReferences += column->references();
    const int32_t count = colColumns_->Count();
    if (columnReferences > uint64_t(count)) return true;
    uint64_t itemsHoldingColumns = 0;
    for (int32_t i = 1; i <= count; ++i) itemsHoldingColumns += holdsColumn(colColumns_->at(i), size_t(i - 1));
    return itemsHoldingColumns != columnReferences;
}

// Columns stand in Columns in the order they joined, so the column at the item's own position is
// tried first.
bool DataSet::holdsColumn(const rt::Variant& item, size_t position) const noexcept {
    if (position < children_.size() && children_[position]->heldIn(item)) return true;
    return std::any_of(children_.begin(), children_.end(), [&](const DataColumn* c) { return c->heldIn(item); });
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
