// LoadTypeLib and its relatives: a file, a library's section, or an image in memory.
#include <filesystem>
#include <new>

#include "autort/shim.hpp"
#include "autort/typelib.hpp"
#include "typelib/type_lib.hpp"

namespace rt {

// The library gets an empty path because it has no file. On failure *out stays null and the
// reader's own error code is returned.
HRESULT loadTypeLibImage(std::span<const uint8_t> image, ITypeLib** out) noexcept {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    try {
        tlb::ReadError err{};
        auto lib = tlb::read(image, &err);
        if (!lib) return err.hr;
        *out = make<typelib::TypeLib>(std::move(*lib), std::string()).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// libautort embeds the standard library as its own module type library.
ComPtr<ITypeLib> standardTypeLib() noexcept {
    // attach takes over the reference that moduleTypeLib returned, without adding another. Failure
    // becomes a null pointer, which callers must test.
    ITypeLib* lib = nullptr;
    if (FAILED(moduleTypeLib(&lib))) return nullptr;
    return ComPtr<ITypeLib>::attach(lib);
}

}  // namespace rt

namespace {

// Accepts the bare file name in any ASCII case, whatever the locale. "StdOle2.TLB" matches, while
// "./stdole2.tlb" fails the length test.
bool namesStandardLibrary(const std::string& path) {
    if (path.size() != 11 || path.find('/') != std::string::npos) return false;
    std::string lower;
    for (char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "stdole2.tlb";
}

}  // namespace

extern "C" HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    if (!szFile) return E_INVALIDARG;
    try {
        std::string path = rt::toUtf8(szFile);
        std::error_code ec;
        // An existing file of that name takes precedence over the embedded library.
        if (namesStandardLibrary(path) && !std::filesystem::exists(path, ec)) {
            rt::ComPtr<ITypeLib> std = rt::standardTypeLib();
            if (!std) return TYPE_E_CANTLOADLIBRARY;
            *pptlib = std.detach();
            return S_OK;
        }
        rt::tlb::ReadError err{};
        auto image = rt::tlb::readImageFile(path, &err);
        if (!image) return err.hr;
        auto lib = rt::tlb::read(*image, &err);
        if (!lib) return err.hr;
        // Storing the absolute path keeps it valid if the working directory changes later. If it
        // cannot be worked out, the path is kept as given.
        std::filesystem::path full = std::filesystem::absolute(path, ec);
        *pptlib = rt::make<rt::typelib::TypeLib>(std::move(*lib), ec ? path : full.lexically_normal().string()).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return TYPE_E_CANTLOADLIBRARY;
    }
}

extern "C" HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
    HRESULT hr = LoadTypeLib(szFile, pptlib);
    // Only REGKIND_REGISTER registers; with other kinds the loaded library is returned as it is.
    if (FAILED(hr) || regkind != REGKIND_REGISTER) return hr;
    try {
        // The cast requires that each library LoadTypeLib hands out is an rt::typelib::TypeLib.
        auto* lib = static_cast<rt::typelib::TypeLib*>(*pptlib);
        // The standard library is never registered: it needs no registration.
        const std::string& path = lib->path();
        if (path.empty()) return hr;
        hr = RegisterTypeLib(*pptlib, rt::fromUtf8(path).c_str(), nullptr);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // A failed registration fails the whole call, so the reference is given up and the caller sees
    // null, as with a failed load.
    if (FAILED(hr)) {
        (*pptlib)->Release();
        *pptlib = nullptr;
    }
    return hr;
}
