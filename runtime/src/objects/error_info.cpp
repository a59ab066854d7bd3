// The runtime's error object and the per-thread slot that SetErrorInfo/GetErrorInfo share.
#include <new>

#include "autort/bstr.h"
#include "autort/errorinfo.h"
#include "autort/object.hpp"
#include "autort/string.hpp"

namespace {

// One object serves both sides: the creator fills it through ICreateErrorInfo, and readers get the
// same fields through IErrorInfo. Nothing is copied or frozen between the two, so a later Set call
// shows in what readers get.
class ErrorObject final : public rt::Implements<ErrorObject, rt::Object, IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_POINTER;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return copyOut(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return copyOut(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return copyOut(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out) return E_POINTER;
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return assign(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return assign(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return assign(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    // An empty field reads as the null BSTR, which is the empty string.
    static HRESULT copyOut(const rt::String& field, BSTR* out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (field.empty()) return S_OK;
        *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
        // The field is not empty here, so a null result can only mean that the allocation failed.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // A null text empties the field. The exception is turned into an HRESULT here because the
    // setters are called through COM interfaces.
    static HRESULT assign(rt::String& field, LPOLESTR text) noexcept {
        try {
            field = text ? rt::String(text) : rt::String();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    GUID guid_ = IID_NULL;
    rt::String source_;
    rt::String description_;
    rt::String helpFile_;
    DWORD helpContext_ = 0;
};

// Holds one reference to the error object last set on this thread, or null. Other threads have
// their own slot and never see it.
thread_local rt::ComPtr<IErrorInfo> threadError;

}  // namespace

extern "C" {

// A null perrinfo clears the slot. A non-zero dwReserved is refused before the slot is touched.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) return E_INVALIDARG;
    // The previous object is released after the slot changed, so a release that sets error info
    // of its own cannot undo this call.
    rt::ComPtr<IErrorInfo> previous = std::move(threadError);
    // The slot takes a reference of its own, and the caller keeps and later releases the one it
    // has.
    threadError = rt::ComPtr<IErrorInfo>(perrinfo);
    return S_OK;
}

// Reading empties the slot: its reference moves to the caller, so a second call in a row returns
// S_FALSE and null. Code that only wants to look has to put the object back with SetErrorInfo.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_POINTER;
    *pperrinfo = nullptr;
    if (dwReserved != 0) return E_INVALIDARG;
    *pperrinfo = threadError.detach();
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_POINTER;
    *pperrinfo = nullptr;
    ErrorObject* obj = new (std::nothrow) ErrorObject();
    if (!obj) return E_OUTOFMEMORY;
    *pperrinfo = obj;  // the first reference
    return S_OK;
}

}  // extern "C"
