// What the tests' own server libraries share: the class object of their one creatable class, the
// body of DllGetClassObject that hands it out, and the path a library registers for itself.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <new>
#include <string>

#include "autort/classfactory.h"
#include "autort/guid.hpp"
#include "autort/object.hpp"
#include "autort/server.h"

namespace test_server {

// Each CreateInstance makes a new Impl and answers for the interface asked through Face (one of
// Impl's interfaces, which names the object's IUnknown); LockServer keeps the library loaded.
template <class Impl, class Face>
class ClassFactory final : public rt::Implements<ClassFactory<Impl, Face>, rt::Object, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            return static_cast<Face*>(rt::make<Impl>().get())->QueryInterface(riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            rt::thisModule().add();
        else
            rt::thisModule().remove();
        return S_OK;
    }
};

// DllGetClassObject of a library whose one class is served: a new class object of Factory.
template <class Factory>
HRESULT classObject(REFCLSID rclsid, REFCLSID served, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != served) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return rt::make<Factory>()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The resolved path of the library that holds address (one of its own functions); empty when the
// loader cannot tell.
inline std::string libraryPath(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

}  // namespace test_server
