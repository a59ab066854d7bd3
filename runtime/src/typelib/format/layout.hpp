// The binary type-library format, version 1.0. The reader (reader.cpp) and the writer (writer.cpp)
// both follow this description; the decoded form is rt::tlb::Library (autort/typelib_image.hpp).
//
// An image is a little-endian byte string: a header, a table directory, then the tables. It is a
// standalone file (by convention *.tlb) or the contents of a library's `.typelib` ELF section.
//
// Header, 16 bytes:
//   0  u8[4]  magic "ATLB"
//   4  u16    format major version (1): a reader refuses any other major version
//   6  u16    format minor version (0): a later minor version only appends tables, or fields at
//             the end of records; readers skip what they do not know
//   8  u32    image size in bytes (the whole image; trailing bytes beyond it are ignored)
//   12 u32    number of directory entries (at least kTableCount)
// Directory, 12 bytes an entry, one entry a table in the order of enum Table:
//   0  u32 offset of the table from the start of the image
//   4  u32 number of records (for the string table: its size in bytes)
//   8  u32 size of one record (at least the size given below; the string table has 1)
//
// Conventions: a string is a u32 offset into the string table, where a u32 byte length is
// followed by that many bytes of UTF-8 (no terminator); 0xFFFFFFFF is "no string". A GUID is a
// u32 index into the GUID table, whose 16-byte records hold GUIDs in their memory layout
// (Data1 u32, Data2 u16, Data3 u16, Data4 u8[8], each little-endian). A type is a u32 index into
// the type-description table. A value is a u32 index into the value table, or 0xFFFFFFFF. A
// reference is the HREFTYPE encoding of autort/typelib_image.hpp (a local type or an entry of the
// external-reference table, either possibly asking for the vtable view of a dual interface).
// Ranges of child records are (first index, count) pairs into their table; the ranges of
// successive owners follow each other without gaps or overlaps (types own functions, variables
// and implemented types; functions own parameters), so each record has exactly one owner.
//
// Beyond the bounds of every offset, count and index, a reader refuses: type descriptions nested
// more than 16 deep, a default value or constant whose kind or range the format does not hold,
// text that is not UTF-8, strings that decode to more than 64 times the image's size in all, and
// an interface that is its own base (directly, through other types, or through an import that
// names the library itself).
//
// Tables and their records (offsets within a record):
//   Strings     the string bytes
//   Guids       16 bytes: a GUID
//   Library     exactly one record, 36 bytes:
//               0 guid, 4 name, 8 doc string, 12 help file, 16 u32 help context, 20 u32 lcid,
//               24 u32 SYSKIND, 28 u16 major, 30 u16 minor, 32 u16 LIBFLAGS, 34 u16 zero
//   Imports     16 bytes: 0 guid of the library, 4 u16 major, 6 u16 minor, 8 u32 lcid,
//               12 file name as written in importlib
//   ExtRefs     12 bytes: 0 u32 import index, 4 guid of the type, 8 type name
//   Types       48 bytes: 0 u32 TYPEKIND (ENUM, INTERFACE, DISPATCH or COCLASS), 4 name,
//               8 doc string, 12 u32 help context, 16 guid, 20 u16 TYPEFLAGS, 22 u16 major,
//               24 u16 minor, 26 u16 vtable slots (interfaces, inherited ones included),
//               28 u32 first function, 32 u16 function count, 34 u16 variable count,
//               36 u32 first variable, 40 u32 first implemented type, 44 u16 implemented type
//               count, 46 u16 zero.
//               A dual interface is one TKIND_INTERFACE record with TYPEFLAG_FDUAL.
//   Funcs       36 bytes: 0 i32 member id, 4 name, 8 doc string, 12 u32 help context,
//               16 u16 INVOKEKIND, 18 u16 FUNCKIND, 20 u16 FUNCFLAGS, 22 u16 vtable slot,
//               24 u16 parameter count, 26 i16 optional count (-1: vararg), 28 u32 first
//               parameter, 32 return type
//   Params      16 bytes: 0 name, 4 u16 PARAMFLAGS, 6 u16 zero, 8 type, 12 default value
//   Vars        28 bytes: 0 i32 member id, 4 name, 8 doc string, 12 u32 help context,
//               16 u16 VARFLAGS, 18 u16 VARKIND, 20 type, 24 value (VAR_CONST)
//   Impls       8 bytes: 0 reference, 4 u32 IMPLTYPEFLAGS
//   TypeDescs   8 bytes: 0 u16 VARTYPE, 2 u16 zero, 4 u32 operand: for VT_PTR and VT_SAFEARRAY
//               the index of the element's record, which must be smaller than the record's own
//               (so descriptions cannot loop); for VT_USERDEFINED a reference; otherwise 0
//   Values      16 bytes: 0 u16 VARTYPE, 2 u16 zero, 4 u32 zero, 8 u64 payload: integers
//               sign-extended (VT_BOOL 0 or -1, VT_ERROR the SCODE, VT_CY the scaled integer),
//               VT_R4/VT_R8/VT_DATE the IEEE double's bits, VT_BSTR a string, VT_EMPTY and
//               VT_NULL 0
#pragma once

#include <cstdint>

namespace rt::tlb::layout {

inline constexpr uint8_t kMagic[4] = {'A', 'T', 'L', 'B'};
inline constexpr uint16_t kMajor = 1;
inline constexpr uint16_t kMinor = 0;
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kDirEntrySize = 12;

enum Table : uint32_t {
    Strings,
    Guids,
    LibraryRec,
    Imports,
    ExtRefs,
    Types,
    Funcs,
    Params,
    Vars,
    Impls,
    TypeDescs,
    Values,
    kTableCount
};

inline constexpr uint32_t kRecordSize[kTableCount] = {1, 16, 36, 16, 12, 48, 36, 16, 28, 8, 8, 16};

}  // namespace rt::tlb::layout
