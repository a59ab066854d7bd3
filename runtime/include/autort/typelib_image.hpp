// The decoded form of a binary type library, shared by the loader (runtime), the IDL compiler and
// the tools. Plain data: text is UTF-8, every cross reference is an index checked when an image is
// read. The byte layout of an image is documented in runtime/src/typelib/format/layout.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "autort/typeinfo.h"

namespace rt::tlb {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// A type reference, also handed out as the HREFTYPE of ITypeInfo:
// bit 31 clear: a type of this library, bits 0-29 its index; bit 31 set: bits 0-29 index
// Library::extRefs (a type of an imported library). Bit 30 selects the vtable (TKIND_INTERFACE)
// view of a dual interface instead of its dispatch view.
inline constexpr uint32_t kRefExternal = 0x80000000u;
inline constexpr uint32_t kRefVtableView = 0x40000000u;
inline constexpr uint32_t kRefIndexMask = 0x3FFFFFFFu;

constexpr uint32_t localRef(uint32_t typeIndex) { return typeIndex; }
constexpr uint32_t externalRef(uint32_t extIndex) { return extIndex | kRefExternal; }
constexpr uint32_t vtableView(uint32_t ref) { return ref | kRefVtableView; }
constexpr uint32_t vtableRef(uint32_t typeIndex) { return vtableView(localRef(typeIndex)); }
constexpr bool isExternal(uint32_t ref) { return (ref & kRefExternal) != 0; }
constexpr bool isVtableView(uint32_t ref) { return (ref & kRefVtableView) != 0; }
constexpr uint32_t refIndex(uint32_t ref) { return ref & kRefIndexMask; }

// A constant: a default parameter value or an enum constant. Only simple kinds: the integer kinds,
// VT_BOOL (i: 0 or -1), VT_ERROR (i: the SCODE), VT_R4/VT_R8/VT_DATE (d), VT_CY (i, scaled),
// VT_BSTR (s), VT_EMPTY and VT_NULL.
struct Value {
    VARTYPE vt = VT_EMPTY;
    int64_t i = 0;
    double d = 0;
    std::string s;
    friend bool operator==(const Value&, const Value&) = default;
};

// One node of a type description. VT_PTR and VT_SAFEARRAY: `operand` is the index of the
// element's node, which always comes earlier in Library::typeDescs. VT_USERDEFINED: `operand` is
// a type reference. Other kinds: operand is 0.
struct TypeDesc {
    VARTYPE vt = VT_EMPTY;
    uint32_t operand = 0;
    friend bool operator==(const TypeDesc&, const TypeDesc&) = default;
};

struct Param {
    std::string name;  // may be empty: the parameter has no name
    uint16_t flags = 0;  // PARAMFLAG_*
    uint32_t type = 0;   // TypeDesc index
    std::optional<Value> defaultValue;  // present exactly when flags has PARAMFLAG_FHASDEFAULT
    friend bool operator==(const Param&, const Param&) = default;
};

// Interfaces store their members as declared, with the [out, retval] parameter and the HRESULT
// result; the loader derives the dispatch view of a dual interface from them.
struct Func {
    int32_t memid = 0;
    std::string name;
    std::string doc;
    uint32_t helpContext = 0;
    uint16_t invkind = INVOKE_FUNC;
    uint16_t funckind = FUNC_PUREVIRTUAL;
    uint16_t flags = 0;  // FUNCFLAG_*
    uint16_t slot = 0;   // vtable slot (oVft / 8); 0 for members of a dispinterface
    int16_t optCount = 0;  // cParamsOpt; -1 for vararg
    uint32_t returnType = 0;  // TypeDesc index
    std::vector<Param> params;
    friend bool operator==(const Func&, const Func&) = default;
};

struct Var {
    int32_t memid = 0;
    std::string name;
    std::string doc;
    uint32_t helpContext = 0;
    uint16_t flags = 0;  // VARFLAG_*
    uint16_t varkind = VAR_CONST;
    uint32_t type = 0;   // TypeDesc index
    std::optional<Value> value;  // VAR_CONST only
    friend bool operator==(const Var&, const Var&) = default;
};

struct ImplType {
    uint32_t ref = 0;    // type reference
    uint32_t flags = 0;  // IMPLTYPEFLAG_*
    friend bool operator==(const ImplType&, const ImplType&) = default;
};

// kind is one of TKIND_ENUM, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS. A dual interface is
// stored once, as TKIND_INTERFACE with TYPEFLAG_FDUAL. Interfaces have their base as impls[0].
struct TypeEntry {
    uint32_t kind = TKIND_INTERFACE;
    std::string name;
    std::string doc;
    uint32_t helpContext = 0;
    GUID guid{};
    uint16_t flags = 0;  // TYPEFLAG_*
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t vtblSlots = 0;  // interfaces: slots including the inherited ones
    std::vector<Func> funcs;
    std::vector<Var> vars;
    std::vector<ImplType> impls;
    friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
};

// A library that this one refers to (importlib).
struct Import {
    GUID guid{};
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t lcid = 0;
    std::string file;  // as named by importlib, e.g. "stdole2.tlb"
    friend bool operator==(const Import&, const Import&) = default;
};

// A type of an imported library, found there by GUID; the name is for messages and listings.
struct ExtRef {
    uint32_t import = 0;
    GUID guid{};
    std::string name;
    friend bool operator==(const ExtRef&, const ExtRef&) = default;
};

struct Library {
    GUID guid{};
    std::string name;
    std::string doc;
    std::string helpFile;
    uint32_t helpContext = 0;
    uint32_t lcid = 0;
    uint32_t syskind = SYS_WIN32;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t flags = 0;  // LIBFLAG_*
    std::vector<Import> imports;
    std::vector<ExtRef> extRefs;
    std::vector<TypeEntry> types;
    std::vector<TypeDesc> typeDescs;

    // The index of the node, appended when new.
    uint32_t intern(TypeDesc desc);
    friend bool operator==(const Library&, const Library&) = default;
};

// Why an image was refused: TYPE_E_UNSUPFORMAT (not a type library, or a format version this
// reader does not know), TYPE_E_INVDATAREAD (truncated or inconsistent) or TYPE_E_CIRCULARTYPE
// (a type is its own base, directly or through other types of the library).
struct ReadError {
    HRESULT hr;
    std::string what;
};

// Checks every offset, count and cross reference; never reads outside `image`.
std::optional<Library> read(std::span<const uint8_t> image, ReadError* error = nullptr);

// The image of a library; throws std::invalid_argument when the library is inconsistent (an
// index out of range, a value of a kind the format does not hold...).
std::vector<uint8_t> write(const Library& library);

// True when the bytes start like a type-library image.
bool hasImageMagic(std::span<const uint8_t> bytes);

// The image held by a file: the whole file when it is an image, the `.typelib` section when it
// is an ELF64 little-endian object (read from the file, never loaded). Errors:
// TYPE_E_CANTLOADLIBRARY (no such file, unreadable, or an ELF file without a .typelib section),
// TYPE_E_INVDATAREAD (a damaged ELF file), TYPE_E_UNSUPFORMAT (neither kind of file).
std::optional<std::vector<uint8_t>> readImageFile(const std::string& path, ReadError* error = nullptr);

// The named section of an ELF64 little-endian file, read with bounds checks.
std::optional<std::vector<uint8_t>> readElfSection(const std::string& path, const std::string& section,
                                                   ReadError* error = nullptr);

}  // namespace rt::tlb
