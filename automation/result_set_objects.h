// DataSet and DataColumn on their dual interfaces. Clients never create them: the connection
// makes them through automationResultSets(), which it is given when it is created.
#pragma once

#include "autort/shim_support.hpp"
#include "NUVA_shim.hpp"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/result_set_factory.h"

namespace nuva::automation {

class DataSetObject final
    : public rt::Implements<DataSetObject, _DataSetShim<DataSetObject, nuva::DataSet>,
                            rt::SupportErrorInfoFor<_DataSet>> {
public:
    explicit DataSetObject(ResultSetFactory& factory) : Implements(factory) {}

    // The natural members whose names the vtable entries share.
    using nuva::DataSet::CloseStmt;
    using nuva::DataSet::MoveFirst;
    using nuva::DataSet::MoveLast;
    using nuva::DataSet::MoveNext;
    using nuva::DataSet::MovePrev;
    bool EOF_() const { return Eof(); }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
};

class DataColumnObject final
    : public rt::Implements<DataColumnObject, _DataColumnShim<DataColumnObject, nuva::DataColumn>,
                            rt::SupportErrorInfoFor<_DataColumn>> {
public:
    using nuva::DataColumn::oParent;
    // A client's assignment: a data set of this library, or nothing.
    void oParent(_DataSet* parent);

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
};

// Makes the classes above; one object for the whole library.
ResultSetFactory& automationResultSets() noexcept;

}  // namespace nuva::automation
