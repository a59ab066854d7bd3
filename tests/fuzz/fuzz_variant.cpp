#include "tests/fuzz/fuzz_variant.hpp"

#include <cstring>

#include "autort/safearray.h"
#include "tests/runtime/counting_object.hpp"
#include "tests/runtime/test_record.hpp"

namespace fuzz {
namespace {

constexpr VARTYPE kKinds[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8,   VT_CY,  VT_DATE,
                              VT_BSTR,  VT_ERROR, VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                              VT_I8,    VT_UI8,  VT_INT, VT_UINT, VT_DISPATCH, VT_UNKNOWN, VT_RECORD};
constexpr VARTYPE kElements[] = {VT_I2, VT_I4, VT_R8, VT_BSTR, VT_VARIANT, VT_BOOL, VT_UI1, VT_DATE};
constexpr int kMaxDepth = 4;

// Kinds whose whole value is the bytes of the union: any bytes are a value of the kind.
bool isPlainKind(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_HRESULT:
        return true;
    default:
        return false;
    }
}

void fillPlain(FuzzedDataProvider& in, VARIANT& v) {
    VARTYPE vt = v.vt;
    uint8_t bytes[sizeof(VARIANT)] = {};
    in.ConsumeData(bytes, sizeof bytes);
    if (vt == VT_DECIMAL) {
        std::memcpy(&v.decVal, bytes, sizeof v.decVal);  // overlays vt
    } else {
        std::memcpy(reinterpret_cast<uint8_t*>(&v) + 8, bytes, 16);
    }
    v.vt = vt;
    // A fair share of the small numbers that conversions treat specially.
    if (vt != VT_DECIMAL && in.ConsumeBool()) v.llVal = in.ConsumeIntegralInRange<int64_t>(-300, 300);
}

}  // namespace

rt::String readText(FuzzedDataProvider& in, size_t maxUnits) {
    rt::String text;
    size_t n = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
    for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        // Mostly ASCII, so that numbers and words in text come up.
        char16_t c = in.ConsumeBool() ? static_cast<char16_t>(in.ConsumeIntegralInRange<int>(0x20, 0x7E))
                                      : in.ConsumeIntegral<char16_t>();
        text += c;
    }
    return text;
}

VariantStore::~VariantStore() {
    for (VARIANT& v : variants_) VariantClear(&v);
    for (BSTR b : strings_) SysFreeString(b);
    for (SAFEARRAY* a : arrays_) SafeArrayDestroy(a);
    for (IUnknown* o : objects_)
        if (o) o->Release();
}

void* VariantStore::cell(size_t bytes) {
    cells_.push_back(std::make_unique<uint64_t[]>((bytes + 7) / 8));
    return cells_.back().get();
}

VARIANT VariantStore::value(FuzzedDataProvider& in, VARTYPE vt, int depth) {
    VARIANT v{};  // no stray bytes for a raw type code to be read as a pointer
    v.vt = vt;
    if (isPlainKind(vt)) {
        fillPlain(in, v);
    } else if (vt == VT_BSTR) {
        v.bstrVal = in.ConsumeBool() ? nullptr : rt::allocBstr(readText(in, 40));
    } else if (vt == VT_RECORD) {
        // A record of the tests' record type, made and freed by its own record info.
        auto info = rt::make<rt::test::TestRecordInfo>();
        auto* record = static_cast<rt::test::TestRecord*>(info->RecordCreate());
        record->text = in.ConsumeBool() ? rt::allocBstr(readText(in, 10)) : nullptr;
        record->number = in.ConsumeIntegral<LONG>();
        v.brecVal.pvRecord = record;
        v.brecVal.pRecInfo = static_cast<IRecordInfo*>(info.detach());
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (in.ConsumeBool()) {
            v.punkVal = nullptr;
        } else {
            // An object whose default member gives a value: by value only, since the object may
            // be kept beyond the run's store.
            rt::Variant inner;
            if (depth < kMaxDepth && in.ConsumeBool()) {
                VARTYPE kind = in.PickValueInArray(kKinds);
                VARIANT made = value(in, kind, depth + 1);
                inner = rt::Variant::attach(made);
            }
            v.pdispVal = rt::test::newDispatch(std::move(inner));
        }
    }
    return v;
}

VARIANT VariantStore::read(FuzzedDataProvider& in, int depth) {
    VARIANT v{};  // no stray bytes for a raw type code to be read as a pointer
    switch (in.ConsumeIntegralInRange<int>(0, depth < kMaxDepth ? 4 : 1)) {
    case 0:
    case 1:
        return value(in, in.PickValueInArray(kKinds), depth);
    case 2: {
        // Any type code at all; whatever it holds is nothing a release could follow.
        v.vt = in.ConsumeIntegral<VARTYPE>();
        if (isPlainKind(v.vt)) fillPlain(in, v);
        return v;
    }
    case 3: {
        // An array of one to three dimensions, filled by index vector (first dimension first).
        VARTYPE element = in.PickValueInArray(kElements);
        const UINT dims = in.ConsumeIntegralInRange<UINT>(1, 3);
        SAFEARRAYBOUND bounds[3];
        ULONG total = 1;
        for (UINT d = 0; d < dims; ++d) {
            bounds[d].lLbound = in.ConsumeBool() ? in.ConsumeIntegralInRange<LONG>(-2, 2) : in.ConsumeIntegral<LONG>();
            bounds[d].cElements = in.ConsumeIntegralInRange<ULONG>(0, dims == 1 ? 6 : 3);
            total *= bounds[d].cElements;
        }
        SAFEARRAY* a = SafeArrayCreate(element, dims, bounds);
        if (!a) return v;
        for (ULONG i = 0; i < total; ++i) {
            LONG at[3];
            ULONG rest = i;
            for (UINT d = 0; d < dims; ++d) {
                at[d] = static_cast<LONG>(static_cast<int64_t>(bounds[d].lLbound) + rest % bounds[d].cElements);
                rest /= bounds[d].cElements;
            }
            VARIANT e = value(in, element == VT_VARIANT ? in.PickValueInArray(kKinds) : element, depth + 1);
            if (element == VT_VARIANT) SafeArrayPutElement(a, at, &e);
            else if (element == VT_BSTR) SafeArrayPutElement(a, at, e.bstrVal);
            else SafeArrayPutElement(a, at, reinterpret_cast<uint8_t*>(&e) + 8);
            VariantClear(&e);
        }
        v.vt = VT_ARRAY | element;
        v.parray = a;
        return v;
    }
    default: {
        // By reference, to storage that lives as long as the store.
        VARIANT target = read(in, depth + 1);
        if (target.vt & VT_BYREF || in.ConsumeBool()) {
            variants_.push_back(target);
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &variants_.back();
            return v;
        }
        VARTYPE vt = target.vt;
        if (vt == VT_BSTR) {
            strings_.push_back(target.bstrVal);
            v.pbstrVal = &strings_.back();
        } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            objects_.push_back(target.punkVal);
            v.ppunkVal = &objects_.back();
        } else if (vt & VT_ARRAY) {
            arrays_.push_back(target.parray);
            v.pparray = &arrays_.back();
        } else if (isPlainKind(vt) && vt != VT_EMPTY && vt != VT_NULL) {
            void* p = cell(16);
            if (vt == VT_DECIMAL) std::memcpy(p, &target.decVal, sizeof(DECIMAL));
            else std::memcpy(p, reinterpret_cast<uint8_t*>(&target) + 8, 8);
            v.byref = p;
        } else {
            // Empty, Null and unknown kinds have nothing to point at.
            variants_.push_back(target);
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &variants_.back();
            return v;
        }
        v.vt = VT_BYREF | vt;
        return v;
    }
    }
}

}  // namespace fuzz
