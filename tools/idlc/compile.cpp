// The compiled library's lookups, and compile() itself (library_layout.cpp does the work).
#include "compile.hpp"

#include <cctype>
#include <cstring>

#include "library_layout.hpp"
#include "type_resolution.hpp"

namespace idlc {
using namespace rt::tlb;

// Comparing bytes works because a GUID is 16 bytes without padding.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
bool isStandardInterface(const GUID& iid) { return sameGuid(iid, kIUnknown) || sameGuid(iid, kIDispatch); }

// Accepts the 36-character form, or the same in braces (38 characters), in either letter case;
// anything else gives nullopt.
std::optional<GUID> parseGuid(const std::string& text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash must stand at 8, 13, 18 and 23 and nowhere else. With the digit check below, this
        // keeps std::stoul from throwing, and from accepting the spaces, signs or "0x" it would
        // otherwise allow.
        if (dash != (t[i] == '-')) return std::nullopt;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    }
    auto hex = [&](size_t at, size_t n) { return static_cast<unsigned>(std::stoul(t.substr(at, n), nullptr, 16)); };
    GUID g;
    g.Data1 = static_cast<uint32_t>(std::stoul(t.substr(0, 8), nullptr, 16));
    g.Data2 = static_cast<uint16_t>(hex(9, 4));
    g.Data3 = static_cast<uint16_t>(hex(14, 4));
    g.Data4[0] = static_cast<uint8_t>(hex(19, 2));
    g.Data4[1] = static_cast<uint8_t>(hex(21, 2));
    // The last group starts at 24 with two digits per byte, so k = 5 reads positions 34 and 35.
    for (int k = 0; k < 6; ++k) g.Data4[2 + k] = static_cast<uint8_t>(hex(24 + 2 * k, 2));
    return g;
}

// An external reference goes through `from`'s own tables: ext.import indexes from.imports, not the
// imports held here, so the library is matched by GUID and then the type by GUID within it. The
// handle points into this object and is valid only while the library it names stays in place.
std::optional<TypeHandle> Compiled::resolve(const Library& from, uint32_t ref) const {
    if (!isExternal(ref)) {
        if (refIndex(ref) >= from.types.size()) return std::nullopt;
        return TypeHandle{&from, refIndex(ref)};
    }
    if (refIndex(ref) >= from.extRefs.size()) return std::nullopt;
    const ExtRef& ext = from.extRefs[refIndex(ref)];
    if (ext.import >= from.imports.size()) return std::nullopt;
    const GUID& libGuid = from.imports[ext.import].guid;
    const Library* target = nullptr;
    if (sameGuid(libGuid, lib.guid)) target = &lib;
    for (const ImportedLibrary& imp : imports)
        if (sameGuid(imp.lib.guid, libGuid)) target = &imp.lib;
    if (!target) return std::nullopt;
    for (uint32_t i = 0; i < target->types.size(); ++i)
        if (sameGuid(target->types[i].guid, ext.guid)) return TypeHandle{target, i};
    return std::nullopt;
}

std::optional<TypeHandle> Compiled::base(TypeHandle t) const {
    const TypeEntry& e = t.entry();
    // A coclass also has impls, but they are the interfaces it lists, so only the two interface
    // kinds have a base in impls[0].
    if ((e.kind != TKIND_INTERFACE && e.kind != TKIND_DISPATCH) || e.impls.empty()) return std::nullopt;
    return resolve(*t.lib, e.impls[0].ref);
}

// `typeIndex` must be an index into lib.types. If several coclasses have the interface as their
// default, the first in type order gives the name; a default source interface does not count.
std::string Compiled::errorSource(uint32_t typeIndex) const {
    for (const TypeEntry& t : lib.types) {
        if (t.kind != TKIND_COCLASS) continue;
        for (const ImplType& im : t.impls)
            if (!isExternal(im.ref) && refIndex(im.ref) == typeIndex && (im.flags & IMPLTYPEFLAG_FDEFAULT) &&
                !(im.flags & IMPLTYPEFLAG_FSOURCE))
                return lib.name + "." + t.name;
    }
    return lib.name + "." + lib.types[typeIndex].name;
}

std::optional<Compiled> compile(const IdlFile& file, const std::string& idlPath,
                                const std::vector<std::string>& searchDirs, Diagnostics& diag) {
    return LibraryLayout(file, idlPath, searchDirs, diag).run();
}

}  // namespace idlc
