// VARIANTs made from fuzz input, as a careless or hostile client passes them: every kind by value,
// by reference (to storage that outlives the call), arrays, objects whose default member is
// another such value, and raw type codes the ABI does not know.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <deque>
#include <memory>
#include <vector>

#include "autort/variant.hpp"

namespace fuzz {

// Owns what by-reference variants point at; cleared after each run.
class VariantStore {
public:
    VariantStore() = default;
    VariantStore(const VariantStore&) = delete;
    VariantStore& operator=(const VariantStore&) = delete;
    ~VariantStore();

    // A variant read from the input; by-reference ones point into this store.
    VARIANT read(FuzzedDataProvider& in, int depth = 0);

private:
    VARIANT value(FuzzedDataProvider& in, VARTYPE vt, int depth);
    void* cell(size_t bytes);

    std::deque<VARIANT> variants_;  // pointees of VT_BYREF|VT_VARIANT, cleared at the end
    std::deque<BSTR> strings_;      // pointees of VT_BYREF|VT_BSTR
    std::deque<SAFEARRAY*> arrays_; // pointees of VT_BYREF|VT_ARRAY
    std::deque<IUnknown*> objects_; // pointees of VT_BYREF|VT_DISPATCH / VT_UNKNOWN
    std::vector<std::unique_ptr<uint64_t[]>> cells_;  // other pointees
};

// A text of UTF-16 code units, lone surrogates included.
rt::String readText(FuzzedDataProvider& in, size_t maxUnits);

}  // namespace fuzz
