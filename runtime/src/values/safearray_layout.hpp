// What the SAFEARRAY calls share: the 16 bytes in front of every descriptor this runtime makes,
// the element kinds, element counts and the lifetime of elements (cleared, copied, initialised
// by kind).
//
// In front of the descriptor: the element IID (FADF_HAVEIID) in all 16 bytes, or the record's
// IRecordInfo* in the last 8 (FADF_RECORD), or the element VARTYPE in the last 4
// (FADF_HAVEVARTYPE).
#pragma once

#include <cstddef>
#include <cstdint>

#include "autort/recordinfo.h"
#include "autort/safearray.h"

namespace rt::detail {

constexpr size_t kArrayFront = 16;
// A descriptor or data that the caller placed (on the stack, statically, inside a structure):
// never freed or reallocated here.
constexpr USHORT kForeignArray = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
// The flags that say how elements are released.
constexpr USHORT kElementKindFlags = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;
// Arrays beyond this many bytes of data are refused.
constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 40;

inline char* frontOf(SAFEARRAY* psa) noexcept { return reinterpret_cast<char*>(psa) - kArrayFront; }

// Size and feature flags of an element kind; false for a kind that arrays do not hold.
// VT_RECORD's size comes from its IRecordInfo (0 here).
bool arrayElementKind(VARTYPE vt, ULONG& size, USHORT& features) noexcept;

// A zeroed descriptor of cDims dimensions with its front; nullptr when memory runs out.
SAFEARRAY* newDescriptor(UINT cDims) noexcept;
void storeVartype(SAFEARRAY* psa, VARTYPE vt) noexcept;
IRecordInfo* recordInfoOf(const SAFEARRAY* psa) noexcept;

bool indexableBound(const SAFEARRAYBOUND& b) noexcept;

// The product of the dimensions' counts; false when it overflows the data limit.
bool elementCount(const SAFEARRAY* psa, uint64_t& count) noexcept;
inline char* elementAt(const SAFEARRAY* psa, uint64_t index) noexcept {
    return static_cast<char*>(psa->pvData) + index * psa->cbElements;
}

// Releases what elements [first, first + count) of data, an array of psa's kind, hold and
// zeroes them.
HRESULT clearElements(const SAFEARRAY* psa, char* data, uint64_t first, uint64_t count) noexcept;
inline HRESULT clearElements(SAFEARRAY* psa, uint64_t first, uint64_t count) noexcept {
    return clearElements(psa, static_cast<char*>(psa->pvData), first, count);
}
// Prepares zeroed elements for use (records are RecordInit'ed).
HRESULT initElements(SAFEARRAY* psa, uint64_t first, uint64_t count) noexcept;
// Copies one element of an array of psa's kind into storage that holds nothing.
HRESULT copyElement(const SAFEARRAY* psa, void* dest, const void* src) noexcept;
// Copies count elements into zeroed storage; on failure what was copied is released again.
HRESULT copyElements(const SAFEARRAY* psa, char* dest, const char* src, uint64_t count) noexcept;

}  // namespace rt::detail
