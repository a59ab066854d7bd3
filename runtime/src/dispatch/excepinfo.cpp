/*
 * Reports a failure in two steps: the status goes in unconditionally, and the text only if the
 * object vouches for the interface called.
 */
#include "excepinfo.hpp"

#include "autort/errorinfo.h"
#include "autort/ptr.hpp"

namespace rt::dispatch {

void fillExcepInfo(EXCEPINFO* info, HRESULT hr, IUnknown* object, const IID& iid) noexcept {
    if (!info) return;
    *info = EXCEPINFO{};
    info->scode = hr;
    ComPtr<ISupportErrorInfo> support;
    if (!object || FAILED(object->QueryInterface(IID_ISupportErrorInfo, support.putVoid())) || !support ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return;
    ComPtr<IErrorInfo> error;
    // GetErrorInfo answers S_FALSE, a success code, when the thread has none, so FAILED would miss
    // it.
    if (GetErrorInfo(0, error.put()) != S_OK || !error) return;
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
}

}  // namespace rt::dispatch
