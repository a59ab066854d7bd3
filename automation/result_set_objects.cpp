/*
 * Supplies the result-set classes that clients see over COM, behind the native factory interface.
 * A set made here is given the same factory that made it.
 */
#include "automation/result_set_objects.h"

#include "autort/error.hpp"

namespace nuva::automation {

namespace {

class AutomationResultSets final : public ResultSetFactory {
public:
    rt::ComPtr<DataSet> newDataSet() override { return rt::make<DataSetObject>(*this); }
    rt::ComPtr<DataColumn> newDataColumn() override { return rt::make<DataColumnObject>(); }
};

}  // namespace

HRESULT DataSetObject::InterfaceSupportsErrorInfo(REFIID riid) {
    if (!onOwnerThread()) return RPC_E_WRONG_THREAD;
    return rt::SupportErrorInfoFor<_DataSet>::InterfaceSupportsErrorInfo(riid);
}

void DataColumnObject::oParent(_DataSet* parent) {
    if (!parent) {
        nuva::DataColumn::oParent(nullptr);
        return;
    }
    // The column holds its set as the class it is; another implementation of the interface
    // cannot stand in for it.
    rt::ComPtr<nuva::DataSet> set = rt::implOf<nuva::DataSet>(parent);
    // A foreign implementation is refused before the base setter runs, so the column keeps the
    // parent it had.
    if (!set) rt::raisePlatform(rt::errors::TypeMismatch);
    nuva::DataColumn::oParent(std::move(set));
}

HRESULT DataColumnObject::InterfaceSupportsErrorInfo(REFIID riid) {
    if (!onOwnerThread()) return RPC_E_WRONG_THREAD;
    return rt::SupportErrorInfoFor<_DataColumn>::InterfaceSupportsErrorInfo(riid);
}

ResultSetFactory& automationResultSets() noexcept {
    // Built once, on the first call, even if threads race for it; later calls return the same
    // object.
    static AutomationResultSets factory;
    return factory;
}

}  // namespace nuva::automation
