// The Columns of a data set: the platform's Collection, which also tells its set when it is let go
// (data_set_lifetime.cpp says why).
#pragma once

#include "autort/collection.hpp"
#include "resultset/data_set.h"

namespace nuva {

class ColumnList : public rt::Collection {
public:
    // Columns is held by its set: only a release that leaves it that one reference can be the
    // last one from outside.
    ULONG Release() override {
        const ULONG left = rt::Collection::Release();
        if (left == 1 && set_ && set_->mayBeForgotten()) set_->memberReleased();
        return left;
    }

protected:
    explicit ColumnList(DataSet& set) : set_(&set) {}

private:
    friend class DataSet;
    // Not owned: the set owns the list, and a list that a client keeps beyond its set forgets it.
    DataSet* set_;
};

}  // namespace nuva
