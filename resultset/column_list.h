// The Columns of a data set: the platform's Collection, which also tells its set when it is let go
// (data_set_lifetime.cpp says why).
#pragma once

#include "autort/collection.hpp"

namespace nuva {

class DataSet;

class ColumnList : public rt::Collection {
public:
    ULONG Release() override;

protected:
    explicit ColumnList(DataSet& set) : set_(&set) {}

private:
    friend class DataSet;
    // Not owned: the set owns the list, and a list that a client keeps beyond its set forgets it.
    DataSet* set_;
};

}  // namespace nuva
