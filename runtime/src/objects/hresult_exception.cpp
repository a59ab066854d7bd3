// Exceptions into HRESULT plus error info (server side) and back (client side).
#include <cstdio>
#include <exception>
#include <new>

#include "autort/error.hpp"
#include "autort/hresult.hpp"
#include "autort/shim_support.hpp"

namespace rt {

namespace {

// An HRESULT with this upper half carries a platform error number in its lower 16 bits.
constexpr uint32_t PlatformFacility = 0x800A0000u;

String describeHResult(HRESULT hr) {
    int32_t number = numberFromHResult(hr);
    // The two differ only for a platform code. 0x800A000D becomes 13 and reads "Type mismatch",
    // while 0x80004005 stays as it is and reads "Automation error 0x80004005".
    if (number != hr) {
        String text = platformErrorText(number);
        if (!text.empty()) return text;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "Automation error 0x%08X", static_cast<unsigned>(hr));
    return fromUtf8(buf);
}

// Takes the string over from the caller's structure; the null left behind prevents a second free.
String takeBstr(BSTR& b) {
    String text = fromBstr(b);
    SysFreeString(b);
    b = nullptr;
    return text;
}

}  // namespace

// The result is always a failure code: 13 gives 0x800A000D, 0 gives E_FAIL, 0x10000 gives
// 0x80010000, and a negative number is taken as an HRESULT already. numberFromHResult undoes only
// the platform form.
HRESULT hresultFromNumber(int32_t number) noexcept {
    uint32_t n = static_cast<uint32_t>(number);
    if (number < 0) return number;
    if (number == 0) return E_FAIL;
    if (n < 0x10000u) return static_cast<HRESULT>(PlatformFacility | n);
    return static_cast<HRESULT>(n | 0x80000000u);
}

HRESULT setErrorInfo(const IID& iid, StringView source, StringView description) noexcept {
    ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.put());
    if (SUCCEEDED(hr)) {
        try {
            // The setters take terminated text, which a view need not be, hence the copies.
            String src(source), desc(description);
            create->SetGUID(iid);
            hr = create->SetSource(src.data());
            if (SUCCEEDED(hr)) hr = create->SetDescription(desc.data());
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(hr)) info = create.as<IErrorInfo>();
    // After a failure info is null and this clears the slot, so that an older error is not read as
    // the text of this one.
    SetErrorInfo(0, info.get());
    return info ? S_OK : E_OUTOFMEMORY;
}

// Call it only from inside a catch block: it rethrows the current exception to find its type, and
// without one the throw ends the process.
HRESULT hresultFromException(const IID& iid, StringView defaultSource) noexcept {
    try {
        throw;
    } catch (const Error& e) {
        StringView source = e.source().empty() ? defaultSource : StringView(e.source());
        // A platform error raised without a text gets the platform's own.
        String text = e.description().empty() ? platformErrorText(e.number()) : String();
        setErrorInfo(iid, source, e.description().empty() ? StringView(text) : StringView(e.description()));
        return hresultFromNumber(e.number());
    } catch (const std::bad_alloc&) {
        setErrorInfo(iid, defaultSource, u"Out of memory");
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        try {
            setErrorInfo(iid, defaultSource, fromUtf8(e.what()));
        } catch (...) {
            // Converting the text may itself throw; the caller then gets E_FAIL with an empty
            // slot.
            SetErrorInfo(0, nullptr);
        }
        return E_FAIL;
    } catch (...) {
        setErrorInfo(iid, defaultSource, u"Unexpected error");
        return E_UNEXPECTED;
    }
}

int32_t numberFromHResult(HRESULT hr) noexcept {
    uint32_t u = static_cast<uint32_t>(hr);
    if ((u & 0xFFFF0000u) == PlatformFacility) return static_cast<int32_t>(u & 0xFFFFu);
    return hr;
}

// Takes the error object out of the thread's slot, so a second call for the same failure finds
// only the general text. The number comes from hr alone.
Error errorFromHResult(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return Error(numberFromHResult(hr), describeHResult(hr));
    Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    String desc = description.str();
    if (desc.empty()) desc = describeHResult(hr);
    return Error(numberFromHResult(hr), std::move(desc), source.str());
}

Error errorFromHResult(HRESULT hr, IUnknown* object, const IID& iid) {
    ComPtr<ISupportErrorInfo> support;
    bool supported = object &&
                     SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.putVoid())) &&
                     support && support->InterfaceSupportsErrorInfo(iid) == S_OK;
    // The slot may still hold an error from an earlier, unrelated call. It is used only if the
    // object says that it reports errors for this interface, and is emptied otherwise.
    if (!supported) {
        SetErrorInfo(0, nullptr);
        return Error(numberFromHResult(hr), describeHResult(hr));
    }
    return errorFromHResult(hr);
}

// Takes over the strings in info and leaves its codes and texts cleared. Any hr other than
// DISP_E_EXCEPTION leaves info untouched.
Error errorFromInvoke(HRESULT hr, EXCEPINFO& info) {
    if (hr != DISP_E_EXCEPTION) return Error(numberFromHResult(hr), describeHResult(hr));
    if (info.pfnDeferredFillIn) {
        auto fill = info.pfnDeferredFillIn;
        info.pfnDeferredFillIn = nullptr;
        fill(&info);
    }
    // scode wins when both are set. With only wCode 9 the code is 0x800A0009 and the error number
    // 9; with neither it is E_FAIL.
    HRESULT code = info.scode ? info.scode : hresultFromNumber(info.wCode);
    String source = takeBstr(info.bstrSource);
    String description = takeBstr(info.bstrDescription);
    takeBstr(info.bstrHelpFile);
    info.wCode = 0;
    info.scode = 0;
    info.dwHelpContext = 0;
    if (description.empty()) description = describeHResult(code);
    return Error(numberFromHResult(code), std::move(description), std::move(source));
}

}  // namespace rt
