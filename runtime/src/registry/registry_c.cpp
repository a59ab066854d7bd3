/*
 * A C interface over rt::Registry that reports results as HRESULTs. Writers check their pointers
 * and pass a lambda to rt::updateRegistry, while getters open Registry::read() inside guarded,
 * which turns exceptions into codes. Scope is a process-wide setting that affects the calls made
 * after it.
 */
#include "autort/registry.h"

#include <cstring>

#include "autort/registry.hpp"

namespace {

// A null name means the default value. The test is needed because a string_view must not be built
// from a null pointer.
std::string_view nameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// RegistryError keeps its own code. The final handler stops whatever is left, as an exception
// leaving a noexcept function would end the process.
template <class F>
HRESULT guarded(F&& fn) noexcept {
    try {
        return fn();
    } catch (const rt::RegistryError& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

extern "C" {

HRESULT RtRegSetScope(DWORD scope) {
    if (scope != RTREG_SCOPE_USER && scope != RTREG_SCOPE_MACHINE) return E_INVALIDARG;
    rt::Registry::setScope(scope == RTREG_SCOPE_MACHINE ? rt::RegistryScope::machine : rt::RegistryScope::user);
    return S_OK;
}

HRESULT RtRegSetString(const char* key, const char* name, const char* value) {
    if (!key || !value) return E_INVALIDARG;
    return rt::updateRegistry([&](rt::Registry& reg) { reg.setString(key, nameOf(name), value); });
}

HRESULT RtRegSetDword(const char* key, const char* name, DWORD value) {
    if (!key) return E_INVALIDARG;
    return rt::updateRegistry([&](rt::Registry& reg) { reg.setDword(key, nameOf(name), value); });
}

HRESULT RtRegGetString(const char* key, const char* name, char** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!key) return E_INVALIDARG;
    return guarded([&]() -> HRESULT {
        std::optional<rt::RegValue> v = rt::Registry::read().getValue(key, nameOf(name));
        // A missing key and a missing value give the same code; a value of the wrong type gets a
        // different one below.
        if (!v) return REGDB_E_KEYMISSING;
        const std::string* text = std::get_if<std::string>(&*v);
        if (!text) return REGDB_E_INVALIDVALUE;
        // The caller owns this block and releases it with CoTaskMemFree. The extra byte is for the
        // terminating NUL.
        char* out = static_cast<char*>(CoTaskMemAlloc(text->size() + 1));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, text->c_str(), text->size() + 1);
        *value = out;
        return S_OK;
    });
}

// Unlike RtRegGetString, this leaves *value untouched on failure.
HRESULT RtRegGetDword(const char* key, const char* name, DWORD* value) {
    if (!value) return E_POINTER;
    if (!key) return E_INVALIDARG;
    return guarded([&]() -> HRESULT {
        std::optional<rt::RegValue> v = rt::Registry::read().getValue(key, nameOf(name));
        if (!v) return REGDB_E_KEYMISSING;
        const uint32_t* d = std::get_if<uint32_t>(&*v);
        if (!d) return REGDB_E_INVALIDVALUE;
        *value = *d;
        return S_OK;
    });
}

HRESULT RtRegDeleteValue(const char* key, const char* name) {
    if (!key) return E_INVALIDARG;
    bool deleted = false;
    HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) { deleted = reg.deleteValue(key, nameOf(name)); });
    // S_FALSE reports an update that succeeded but found nothing to delete; a failed update keeps
    // its own code.
    return SUCCEEDED(hr) && !deleted ? S_FALSE : hr;
}

HRESULT RtRegDeleteKey(const char* key) {
    if (!key) return E_INVALIDARG;
    bool deleted = false;
    HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) { deleted = reg.deleteKey(key); });
    return SUCCEEDED(hr) && !deleted ? S_FALSE : hr;
}

}  // extern "C"
