// Makes the data set and column objects. The Automation layer puts in its own factory, whose
// classes add the interfaces to the plain ones; everything else uses the default.
#pragma once

#include "autort/ptr.hpp"

namespace nuva {

class DataSet;
class DataColumn;

class ResultSetFactory {
public:
    virtual rt::ComPtr<DataSet> newDataSet() = 0;
    virtual rt::ComPtr<DataColumn> newDataColumn() = 0;

protected:
    ~ResultSetFactory() = default;
};

// Makes the plain classes. Factories are static objects: sets keep a reference to theirs.
ResultSetFactory& defaultResultSetFactory() noexcept;

}  // namespace nuva
