/*
 * Turns a parsed IDL tree into a type library model, kept together with the libraries it imports.
 * Imports are loaded first and each definition is then numbered, so a name can become a reference
 * before its type is built; the definitions are built afterwards in number order, each filling its
 * reserved slot. Errors go to the shared Diagnostics and work goes on, so one run can report
 * several problems, but a result is returned only if there were none. Code that runs after an
 * error must therefore cope with types that have no node.
 */
#include "compile.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace idlc {
using namespace rt::tlb;

namespace {

constexpr GUID kIUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// One spelling and its type code. Several spellings share a code, so the written one is lost: WORD
// and USHORT both become VT_UI2. A name of several words is compared as one string and must arrive
// with single spaces.
struct Simple {
    const char* name;
    VARTYPE vt;
};
// IDL spellings of the simple types.
constexpr Simple kSimpleTypes[] = {
    {"void", VT_VOID},          {"BSTR", VT_BSTR},         {"VARIANT", VT_VARIANT},
    {"VARIANTARG", VT_VARIANT}, {"VARIANT_BOOL", VT_BOOL}, {"short", VT_I2},
    {"SHORT", VT_I2},           {"long", VT_I4},           {"LONG", VT_I4},
    {"int", VT_INT},            {"INT", VT_INT},           {"double", VT_R8},
    {"float", VT_R4},           {"HRESULT", VT_HRESULT},   {"SCODE", VT_ERROR},
    {"DATE", VT_DATE},          {"CURRENCY", VT_CY},       {"CY", VT_CY},
    {"char", VT_I1},            {"signed char", VT_I1},    {"unsigned char", VT_UI1},
    {"BYTE", VT_UI1},           {"byte", VT_UI1},          {"unsigned short", VT_UI2},
    {"USHORT", VT_UI2},         {"WORD", VT_UI2},          {"unsigned long", VT_UI4},
    {"ULONG", VT_UI4},          {"DWORD", VT_UI4},         {"unsigned int", VT_UINT},
    {"UINT", VT_UINT},          {"signed int", VT_INT},    {"signed short", VT_I2},
    {"signed long", VT_I4},     {"hyper", VT_I8},          {"LONGLONG", VT_I8},
    {"unsigned hyper", VT_UI8}, {"ULONGLONG", VT_UI8},     {"signed hyper", VT_I8},
    {"LCID", VT_UI4},           {"DISPID", VT_I4},         {"MEMBERID", VT_I4},
    {"OLE_COLOR", VT_UI4},      {"DECIMAL", VT_DECIMAL},   {"LPSTR", VT_LPSTR},
    {"LPWSTR", VT_LPWSTR},
};

// Judges the outermost code alone; automationProblem goes on to what a pointer or array contains.
// VT_VOID, VT_HRESULT, VT_DECIMAL and the two string pointer kinds are among those refused.
bool isAutomationKind(VARTYPE vt) {
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_SAFEARRAY: case VT_USERDEFINED: case VT_PTR:
        return true;
    default:
        return false;
    }
}

// The accepted number of arguments for one attribute; 0 and 0 describe a bare flag such as hidden.
struct AttrRule {
    const char* name;
    int minArgs;
    int maxArgs;
};

}  // namespace

// The fields of a GUID take 4 + 2 + 2 + 8 = 16 bytes with no padding between them, so comparing
// bytes compares values.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
bool isStandardInterface(const GUID& iid) { return sameGuid(iid, kIUnknown) || sameGuid(iid, kIDispatch); }

// Takes the 36-character form, with or without braces. Length, dashes and digits are all checked
// before any conversion, so the std::stoul calls below cannot throw.
std::optional<GUID> parseGuid(const std::string& text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // One comparison catches both mistakes: a dash missing at one of the four positions, and a
        // dash anywhere else.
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
    // The last six bytes are the 12 digits from offset 24: k = 0 reads offsets 24 and 25, k = 5
    // reads 34 and 35.
    for (int k = 0; k < 6; ++k) g.Data4[2 + k] = static_cast<uint8_t>(hex(24 + 2 * k, 2));
    return g;
}

// A reference is relative to the library that holds it. A local one indexes from.types; an
// external one leads through extRefs and imports to a library GUID and a type GUID. The library is
// sought among the one being compiled and its direct imports, so anything further away gives
// nullopt. The handle points into this object or into from and must not outlive them.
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

// impls[0] is the base only for interfaces; a coclass keeps its implemented interfaces in the same
// list, so other kinds are turned away. nullopt means either the root or a base that cannot be
// resolved.
std::optional<TypeHandle> Compiled::base(TypeHandle t) const {
    const TypeEntry& e = t.entry();
    if ((e.kind != TKIND_INTERFACE && e.kind != TKIND_DISPATCH) || e.impls.empty()) return std::nullopt;
    return resolve(*t.lib, e.impls[0].ref);
}

// Prefers the name of the first coclass that has this type as its default, non-source interface.
// In a library Widgets where coclass Widget has _Widget as its default, _Widget gives
// "Widgets.Widget"; an interface that is no such default gives the library and its own name.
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

namespace {

// Serves one compile, because run() moves the result out. defs_ points into file_, and diag_ is a
// reference, so the caller's objects must outlive this one.
class Compiler {
public:
    Compiler(const IdlFile& file, const std::string& idlPath, const std::vector<std::string>& searchDirs,
             Diagnostics& diag)
        : file_(file), diag_(diag) {
        std::filesystem::path p(idlPath);
        // The directory of the IDL file is searched before the given ones. A bare file name has no
        // parent path, so "." stands in for it.
        searchDirs_.push_back(p.has_parent_path() ? p.parent_path().string() : ".");
        searchDirs_.insert(searchDirs_.end(), searchDirs.begin(), searchDirs.end());
        out_.sourceName = p.filename().string();
        out_.cppQuotes = file.cppQuotes;
    }

    std::optional<Compiled> run() {
        if (!file_.library) {
            diag_.error(file_.loc, "no library block: nothing to compile");
            return std::nullopt;
        }
        const LibraryDecl& decl = *file_.library;
        Library& lib = out_.lib;
        lib.name = decl.name;
        checkAttrs(decl.attrs, {{"uuid", 1, 1}, {"version", 1, 1}, {"lcid", 1, 1}, {"helpstring", 1, 1},
                                {"helpfile", 1, 1}, {"helpcontext", 1, 1}, {"restricted", 0, 0},
                                {"hidden", 0, 0}, {"control", 0, 0}},
                   "library " + decl.name);
        lib.guid = requiredGuid(decl.attrs, decl.loc, "library " + decl.name);
        version(decl.attrs, lib.major, lib.minor);
        lib.lcid = static_cast<uint32_t>(integerAttr(decl.attrs, "lcid", 0));
        lib.doc = stringAttr(decl.attrs, "helpstring");
        lib.helpFile = stringAttr(decl.attrs, "helpfile");
        lib.helpContext = static_cast<uint32_t>(integerAttr(decl.attrs, "helpcontext", 0));
        if (decl.attrs.has("restricted")) lib.flags |= LIBFLAG_FRESTRICTED;
        if (decl.attrs.has("control")) lib.flags |= LIBFLAG_FCONTROL;
        if (decl.attrs.has("hidden")) lib.flags |= LIBFLAG_FHIDDEN;

        // Imports must be in place before anything is built, since lookup searches only what is
        // loaded. Its handles also point into out_.imports, which a later push_back could move.
        for (const ImportLib& imp : decl.imports) loadImport(imp);

        // Top-level definitions take the lower numbers: with two of them, the first one in the
        // library block is number 2. The number is both the position in lib.types and the local
        // reference, so it must not change once local_ is filled.
        for (const Definition& d : file_.topLevel) defs_.push_back(&d);
        for (const Definition& d : decl.definitions) defs_.push_back(&d);
        for (uint32_t i = 0; i < defs_.size(); ++i) {
            const Definition& d = *defs_[i];
            // emplace keeps the earlier entry, so after this error the name still means the first
            // definition.
            if (!local_.emplace(d.name(), i).second) diag_.error(d.loc(), "'" + d.name() + "' is defined twice");
        }
        // All slots exist before building starts, so references to later types stay in range and
        // each build step can store its entry by index.
        lib.types.resize(defs_.size());
        built_.assign(defs_.size(), false);
        for (uint32_t i = 0; i < defs_.size(); ++i) build(i);
        // Checked after the whole loop, so that errors in later definitions are reported too.
        // Entries built after an error can hold placeholder types or references, and this return
        // keeps them from the caller.
        if (diag_.failed()) return std::nullopt;
        // out_ is a member, so without the move it would be copied. Handles into out_.lib are of
        // no use afterwards.
        return std::move(out_);
    }

private:
    // Attributes ------------------------------------------------------------------------------

    void checkAttrs(const Attrs& attrs, std::initializer_list<AttrRule> rules, const std::string& what) {
        std::set<std::string> seen;
        for (const Attr& a : attrs.list) {
            const AttrRule* rule = nullptr;
            for (const AttrRule& r : rules)
                if (a.name == r.name) rule = &r;
            if (!rule) {
                diag_.error(a.loc, "attribute '" + a.name + "' is not allowed on " + what);
                continue;
            }
            // A repeated attribute is reported, but Attrs::find returns the first match, so the
            // first one's argument is the one used.
            if (!seen.insert(a.name).second) diag_.error(a.loc, "attribute '" + a.name + "' given twice");
            int n = static_cast<int>(a.args.size());
            if (n < rule->minArgs || n > rule->maxArgs)
                diag_.error(a.loc, "attribute '" + a.name + "' takes " +
                                       (rule->maxArgs == 0 ? std::string("no arguments")
                                                           : std::to_string(rule->maxArgs) + " argument(s)"));
        }
    }

    // A missing uuid is reported and gives a zero GUID, which lets the remaining checks run; the
    // recorded error keeps it out of the result.
    GUID requiredGuid(const Attrs& attrs, const Loc& loc, const std::string& what) {
        const Attr* a = attrs.find("uuid");
        if (!a) {
            diag_.error(loc, what + " needs a uuid");
            return GUID{};
        }
        return guidOf(*a);
    }
    GUID guidOf(const Attr& a) {
        // checkAttrs has already reported a wrong number of arguments, so this and the readers
        // below return quietly instead of reporting it again.
        if (a.args.size() != 1) return GUID{};
        const AttrArg& arg = a.args[0];
        std::optional<GUID> g;
        if (arg.kind == AttrArg::Uuid || arg.kind == AttrArg::String) g = parseGuid(arg.text);
        if (!g) {
            diag_.error(arg.loc, "malformed uuid");
            return GUID{};
        }
        return *g;
    }
    std::string stringAttr(const Attrs& attrs, const char* name) {
        const Attr* a = attrs.find(name);
        if (!a || a->args.size() != 1) return {};
        if (a->args[0].kind != AttrArg::String) {
            diag_.error(a->args[0].loc, std::string(name) + " needs a string");
            return {};
        }
        return a->args[0].text;
    }
    // The fallback stands for an absent attribute as well as for a rejected one; only an argument
    // of the wrong kind is reported here.
    int64_t integerAttr(const Attrs& attrs, const char* name, int64_t fallback) {
        const Attr* a = attrs.find(name);
        if (!a || a->args.size() != 1) return fallback;
        if (a->args[0].kind != AttrArg::Integer) {
            diag_.error(a->args[0].loc, std::string(name) + " needs an integer");
            return fallback;
        }
        return a->args[0].integer;
    }
    std::optional<int32_t> memberId(const Attrs& attrs) {
        const Attr* a = attrs.find("id");
        if (!a || a->args.size() != 1) return std::nullopt;
        const AttrArg& arg = a->args[0];
        // The range covers both signed and unsigned 32-bit spellings, because ids are often
        // written in hex. -4 and 0xFFFFFFFC both pass and give the id -4 through the casts below.
        if (arg.kind != AttrArg::Integer || arg.integer < INT32_MIN || arg.integer > UINT32_MAX) {
            diag_.error(arg.loc, "id needs a 32-bit integer");
            return std::nullopt;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(arg.integer));
    }
    void version(const Attrs& attrs, uint16_t& major, uint16_t& minor) {
        const Attr* a = attrs.find("version");
        if (!a || a->args.size() != 1) return;
        // Works on the text as written: as a double, 1.10 equals 1.1 and the minor version 10
        // would be lost. "2.5" gives 2 and 5, and "3" gives 3 and 0.
        const std::string& text = a->args[0].text;
        size_t dot = text.find('.');
        try {
            if (a->args[0].kind == AttrArg::Integer || a->args[0].kind == AttrArg::Real) {
                unsigned long mj = std::stoul(text.substr(0, dot));
                unsigned long mn = dot == std::string::npos ? 0 : std::stoul(text.substr(dot + 1));
                // std::stoul accepts a minus sign and wraps the value, so the sign is tested
                // separately. Both parts must fit 16 bits before they are narrowed.
                if (mj <= 0xFFFF && mn <= 0xFFFF && text[0] != '-') {
                    major = static_cast<uint16_t>(mj);
                    minor = static_cast<uint16_t>(mn);
                    return;
                }
            }
        } catch (const std::exception&) {
        }
        // Strings and out-of-range numbers end here, and so does text that std::stoul throws on,
        // such as "1." with nothing after the dot. major and minor keep the values they had.
        diag_.error(a->args[0].loc, "version needs the form major.minor");
    }

    // Imports ---------------------------------------------------------------------------------

    void loadImport(const ImportLib& imp) {
        // The first directory that has the file decides. If the file there cannot be read, that is
        // an error, and later directories are not tried.
        for (const std::string& dir : searchDirs_) {
            // Joining with an absolute imp.file drops dir, so such a path is used as it stands.
            std::filesystem::path p = std::filesystem::path(dir) / imp.file;
            std::error_code ec;
            // With an error_code this call does not throw; a path that cannot be examined counts
            // as not found.
            if (!std::filesystem::is_regular_file(p, ec)) continue;
            ReadError err{};
            auto bytes = readImageFile(p.string(), &err);
            std::optional<Library> lib;
            if (bytes) lib = read(*bytes, &err);
            if (!lib) {
                diag_.error(imp.loc, "cannot read imported type library " + p.string() + ": " + err.what);
                return;
            }
            // The record must be copied out of lib before the next line moves lib away. The two
            // lists grow together, because lookup takes a position in out_.imports and stores it
            // as ExtRef::import, which resolve uses as an index into lib.imports.
            out_.lib.imports.push_back(Import{lib->guid, lib->major, lib->minor, lib->lcid, imp.file});
            out_.imports.push_back(ImportedLibrary{imp.file, p.string(), std::move(*lib)});
            return;
        }
        std::string where;
        for (const std::string& d : searchDirs_) where += (where.empty() ? "" : ", ") + d;
        diag_.error(imp.loc, "imported type library \"" + imp.file + "\" not found (searched " + where + ")");
    }

    // Names -----------------------------------------------------------------------------------

    struct Found {
        // The form stored in the library being built: a type's own number, or an index into its
        // extRefs.
        uint32_t ref;
        TypeHandle handle;  // lib == &out_.lib for local types (entry valid once built)
    };

    // Local names hide imported ones, and earlier imports hide later ones. Finding an imported
    // type also changes the output: its first use adds an ExtRef and later uses reuse it. The same
    // type thus always gets the same ref, which the duplicate check in buildCoclass depends on.
    std::optional<Found> lookup(const std::string& name) {
        if (auto it = local_.find(name); it != local_.end())
            return Found{localRef(it->second), TypeHandle{&out_.lib, it->second}};
        for (uint32_t i = 0; i < out_.imports.size(); ++i) {
            const Library& lib = out_.imports[i].lib;
            for (uint32_t t = 0; t < lib.types.size(); ++t) {
                if (lib.types[t].name != name) continue;
                ExtRef ext{i, lib.types[t].guid, name};
                uint32_t index = 0;
                // Looks for an entry with the same import and type GUID. Without one, index stops
                // at the size of the list, which is the position the new entry then takes.
                while (index < out_.lib.extRefs.size() && !(out_.lib.extRefs[index].import == i &&
                                                            sameGuid(out_.lib.extRefs[index].guid, ext.guid)))
                    ++index;
                if (index == out_.lib.extRefs.size()) out_.lib.extRefs.push_back(ext);
                return Found{externalRef(index), TypeHandle{&lib, t}};
            }
        }
        return std::nullopt;
    }

    // The kind of a found type; for a local type not yet built, from its definition.
    uint32_t kindOf(const Found& f) {
        if (f.handle.lib != &out_.lib) return f.handle.entry().kind;
        const Definition& d = *defs_[f.handle.index];
        if (d.kind == Definition::Enum) return TKIND_ENUM;
        if (d.kind == Definition::Coclass) return TKIND_COCLASS;
        return d.iface.dispinterface ? TKIND_DISPATCH : TKIND_INTERFACE;
    }
    // A local GUID is read from the definition, as its entry may not be built yet. A malformed
    // uuid quietly gives a zero GUID here; it is reported when that definition is built.
    GUID guidOfFound(const Found& f) {
        if (f.handle.lib != &out_.lib) return f.handle.entry().guid;
        const Definition& d = *defs_[f.handle.index];
        const Attrs& attrs = d.kind == Definition::Interface ? d.iface.attrs
                             : d.kind == Definition::Coclass ? d.coclass.attrs
                                                             : d.enumeration.attrs;
        const Attr* a = attrs.find("uuid");
        if (!a || a->args.size() != 1) return GUID{};
        return parseGuid(a->args[0].text).value_or(GUID{});
    }

    // Types -----------------------------------------------------------------------------------

    std::optional<uint32_t> typeDesc(const TypeExpr& t, const std::string& where) {
        // Works from the inside out: the innermost type gets its node first, and each pointer
        // level is then wrapped around it. nullopt means that an error has already been reported.
        Library& lib = out_.lib;
        int pointers = t.pointers;
        uint32_t node;
        if (t.base == "SAFEARRAY") {
            auto elem = typeDesc(t.element.at(0), where);
            if (!elem) return std::nullopt;
            node = lib.intern({VT_SAFEARRAY, *elem});
        } else {
            const Simple* simple = nullptr;
            for (const Simple& s : kSimpleTypes)
                if (t.base == s.name) simple = &s;
            if (simple) {
                // The wording of where matters: the void check applies only if it contains
                // "parameter", so buildMember must keep that word in the text it passes. void*
                // passes, because its pointer count is not zero.
                if (simple->vt == VT_VOID && pointers == 0 && where.find("parameter") != std::string::npos) {
                    diag_.error(t.loc, "a parameter cannot be void");
                    return std::nullopt;
                }
                node = lib.intern({simple->vt, 0});
            } else {
                auto found = lookup(t.base);
                if (!found) {
                    std::string hint = (t.base == "IDispatch" || t.base == "IUnknown")
                                           ? " (importlib(\"stdole2.tlb\") declares it)"
                                           : "";
                    diag_.error(t.loc, "unknown type '" + t.base + "'" + hint);
                    return std::nullopt;
                }
                uint32_t kind = kindOf(*found);
                if (kind == TKIND_COCLASS) {
                    // A coclass names an implementation, not something a value can have as its
                    // type, so it is refused even behind a pointer.
                    diag_.error(t.loc, "coclass '" + t.base + "' is not a type: use one of its interfaces");
                    return std::nullopt;
                }
                if (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH) {
                    if (pointers == 0) {
                        diag_.error(t.loc, "interface '" + t.base + "' can only be used through a pointer");
                        return std::nullopt;
                    }
                    GUID iid = guidOfFound(*found);
                    // An interface uses up one pointer level here. IDispatch* becomes plain
                    // VT_DISPATCH and IDispatch** one VT_PTR around it. For another interface
                    // written with two stars, the inner VT_PTR is made here and the outer one by
                    // the loop at the end.
                    --pointers;
                    // The two standard interfaces are recognised by GUID rather than by name,
                    // since they have type codes of their own.
                    if (sameGuid(iid, kIUnknown)) node = lib.intern({VT_UNKNOWN, 0});
                    else if (sameGuid(iid, kIDispatch)) node = lib.intern({VT_DISPATCH, 0});
                    else node = lib.intern({VT_PTR, lib.intern({VT_USERDEFINED, found->ref})});
                } else {
                    node = lib.intern({VT_USERDEFINED, found->ref});
                }
            }
        }
        // For BSTR** this wraps VT_BSTR in a VT_PTR and that in another; for pointers == 0 the
        // node stays as it is.
        for (int k = 0; k < pointers; ++k) node = lib.intern({VT_PTR, node});
        return node;
    }

    // A type that could not be resolved (and was reported) has no node: it reads as VT_EMPTY.
    const TypeDesc& desc(uint32_t index) const {
        static const TypeDesc unresolved{};
        return index < out_.lib.typeDescs.size() ? out_.lib.typeDescs[index] : unresolved;
    }

    // The type a pointer parameter points at (itself when not a pointer).
    uint32_t pointee(uint32_t t) const { return desc(t).vt == VT_PTR ? desc(t).operand : t; }

    bool isVariant(uint32_t t) const { return desc(t).vt == VT_VARIANT; }
    bool isVariantArray(uint32_t t) const {
        return desc(t).vt == VT_SAFEARRAY && desc(desc(t).operand).vt == VT_VARIANT;
    }

    std::optional<TypeHandle> userType(uint32_t t) {
        if (desc(t).vt != VT_USERDEFINED) return std::nullopt;
        return out_.resolve(out_.lib, desc(t).operand);
    }
    bool isEnum(uint32_t t) {
        if (desc(t).vt != VT_USERDEFINED) return false;
        uint32_t ref = desc(t).operand;
        // A local reference is answered from the parse tree, because the enum may be defined
        // further down and not be built yet. Imported types are complete, so those can be
        // resolved.
        if (!isExternal(ref)) return defs_[refIndex(ref)]->kind == Definition::Enum;
        auto h = userType(t);
        return h && h->entry().kind == TKIND_ENUM;
    }

    // An empty result means the type is acceptable. Two VT_PTR levels are allowed, as an [out]
    // pointer to a user-defined interface needs both; a third is refused. Pointers and arrays are
    // then judged by what they contain, so SAFEARRAY(DECIMAL) fails because of its element.
    std::string automationProblem(uint32_t t) {
        const TypeDesc& d = desc(t);
        if (!isAutomationKind(d.vt)) return "is not an Automation type";
        if (d.vt == VT_PTR) {
            const TypeDesc& inner = desc(d.operand);
            if (inner.vt == VT_PTR && desc(inner.operand).vt == VT_PTR) return "has too many pointer levels";
            return automationProblem(d.operand);
        }
        if (d.vt == VT_SAFEARRAY) return automationProblem(d.operand);
        return {};
    }

    std::optional<Value> defaultValue(const AttrArg& arg, uint32_t paramType, const Loc& loc) {
        // The value is matched against what a pointer parameter points at, so long* takes the same
        // defaults as long. Enums are treated as VT_I4 and need an integer.
        uint32_t t = pointee(paramType);
        VARTYPE vt = desc(t).vt;
        if (isEnum(t)) vt = VT_I4;
        Value v;
        auto bad = [&](const char* why) {
            diag_.error(loc, std::string("defaultvalue ") + why);
            return std::nullopt;
        };
        switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
        case VT_UINT: case VT_I8: case VT_UI8: case VT_ERROR:
            if (arg.kind != AttrArg::Integer) return bad("needs an integer for this parameter");
            v.vt = vt;
            v.i = arg.integer;
            break;
        case VT_BOOL:
            if (arg.kind != AttrArg::Integer) return bad("needs TRUE, FALSE or an integer");
            v.vt = VT_BOOL;
            // VARIANT_TRUE is -1, so any nonzero integer is stored as -1.
            v.i = arg.integer != 0 ? -1 : 0;
            break;
        case VT_R4: case VT_R8: case VT_DATE:
            if (arg.kind != AttrArg::Integer && arg.kind != AttrArg::Real) return bad("needs a number");
            v.vt = vt;
            v.d = arg.kind == AttrArg::Real ? arg.real : static_cast<double>(arg.integer);
            break;
        case VT_CY:
            if (arg.kind != AttrArg::Integer && arg.kind != AttrArg::Real) return bad("needs a number");
            v.vt = VT_CY;
            // A CY counts ten-thousandths: 1.25 is stored as 12500 and 3 as 30000. A real is
            // rounded, because its product may fall just short of the whole number and truncation
            // would then lose a unit.
            v.i = arg.kind == AttrArg::Real ? std::llround(arg.real * 10000) : arg.integer * 10000;
            break;
        case VT_BSTR:
            if (arg.kind != AttrArg::String) return bad("needs a string");
            v.vt = VT_BSTR;
            v.s = arg.text;
            break;
        case VT_VARIANT:
            // A VARIANT has no declared content type, so the form of the literal chooses it: "x"
            // gives VT_BSTR, 1.5 gives VT_R8 and 5 gives VT_I4. Integers beyond 32 bits are
            // refused rather than widened.
            if (arg.kind == AttrArg::String) v.vt = VT_BSTR, v.s = arg.text;
            else if (arg.kind == AttrArg::Real) v.vt = VT_R8, v.d = arg.real;
            else if (arg.kind == AttrArg::Integer && arg.integer >= INT32_MIN && arg.integer <= INT32_MAX)
                v.vt = VT_I4, v.i = arg.integer;
            else return bad("value does not fit a VARIANT's 32-bit integer");
            break;
        default:
            return bad("is not supported for this parameter type");
        }
        // Tested against the type of the stored value: 40000 is refused for a short but accepted
        // for an unsigned short. Kinds that are not in the table, such as VT_I8 and VT_CY, are not
        // range checked.
        static const std::pair<VARTYPE, std::pair<int64_t, int64_t>> ranges[] = {
            {VT_I1, {INT8_MIN, INT8_MAX}},   {VT_UI1, {0, UINT8_MAX}},       {VT_I2, {INT16_MIN, INT16_MAX}},
            {VT_UI2, {0, UINT16_MAX}},       {VT_I4, {INT32_MIN, INT32_MAX}}, {VT_INT, {INT32_MIN, INT32_MAX}},
            {VT_UI4, {0, UINT32_MAX}},       {VT_UINT, {0, UINT32_MAX}},     {VT_ERROR, {INT32_MIN, INT32_MAX}}};
        for (const auto& [kind, range] : ranges)
            if (v.vt == kind && (v.i < range.first || v.i > range.second)) return bad("is out of range for the parameter's type");
        return v;
    }

    // Definitions -----------------------------------------------------------------------------

    void build(uint32_t index) {
        if (built_[index]) return;
        built_[index] = true;
        const Definition& d = *defs_[index];
        switch (d.kind) {
        case Definition::Interface:
            if (d.iface.dispinterface) buildDispinterface(index, d.iface);
            else buildInterface(index, d.iface);
            break;
        case Definition::Coclass: buildCoclass(index, d.coclass); break;
        case Definition::Enum: buildEnum(index, d.enumeration); break;
        }
    }

    // Reads the attributes that the kinds of type have in common. Each caller runs checkAttrs
    // first, so an attribute that its kind does not allow has already been reported.
    void common(TypeEntry& t, const Attrs& attrs) {
        version(attrs, t.major, t.minor);
        t.doc = stringAttr(attrs, "helpstring");
        t.helpContext = static_cast<uint32_t>(integerAttr(attrs, "helpcontext", 0));
        if (attrs.has("hidden")) t.flags |= TYPEFLAG_FHIDDEN;
        if (attrs.has("restricted")) t.flags |= TYPEFLAG_FRESTRICTED;
        if (attrs.has("nonextensible")) t.flags |= TYPEFLAG_FNONEXTENSIBLE;
    }

    // The interface chain of a base (the base itself first), for slots and inheritance checks.
    struct BaseInfo {
        uint32_t ref = 0;
        // Includes the slots that the base itself inherits, so it is also the slot of the first
        // method a derived interface adds.
        uint16_t slots = 0;
        int depth = 0;  // 0: IUnknown
        bool fromDispatch = false;
        bool dual = false;
    };

    // nullopt comes after an error has been reported; buildInterface then goes on with a default
    // BaseInfo to find further errors.
    std::optional<BaseInfo> baseInfo(const InterfaceDecl& i, uint32_t self) {
        auto found = lookup(i.base);
        if (!found) {
            std::string hint = (i.base == "IDispatch" || i.base == "IUnknown") ? " (importlib(\"stdole2.tlb\") declares it)" : "";
            diag_.error(i.baseLoc, "unknown base interface '" + i.base + "'" + hint);
            return std::nullopt;
        }
        // A dispinterface has no slots of its own to extend, so it cannot serve as a base.
        if (kindOf(*found) != TKIND_INTERFACE) {
            diag_.error(i.baseLoc, "'" + i.base + "' is not an interface with a vtable");
            return std::nullopt;
        }
        if (found->handle.lib == &out_.lib) {
            // Types are built in number order, so only a lower-numbered local entry is filled in.
            // A later one is still empty and would give 0 slots. The test also rules out an
            // interface that derives from itself, and local cycles.
            if (found->handle.index >= self) {
                diag_.error(i.baseLoc, "base interface '" + i.base + "' must be defined before '" + i.name + "'");
                return std::nullopt;
            }
        }
        BaseInfo b;
        b.ref = found->ref;
        TypeHandle h = found->handle;
        const TypeEntry& e = h.entry();
        b.slots = e.vtblSlots;
        b.dual = (e.flags & TYPEFLAG_FDUAL) != 0;
        // A dual interface has a dispatch view and a vtable view. Inheritance goes by slots, so
        // the reference is switched to the vtable view.
        if (b.dual) b.ref = vtableView(b.ref);
        // Walk up to the root to learn the depth and whether IDispatch is an ancestor.
        std::optional<TypeHandle> cur = h;
        int guard = 0;
        // Counts the steps to the root: a base of IUnknown gives depth 0, IDispatch gives 1, and
        // an interface directly on IDispatch gives 2. The limit of 64 ends the walk even if
        // imported libraries form a cycle.
        while (cur && guard++ < 64) {
            if (sameGuid(cur->entry().guid, kIDispatch)) b.fromDispatch = true;
            cur = out_.base(*cur);
            if (cur) ++b.depth;
        }
        return b;
    }

    // Converts and checks one method; the caller still has to set its id and, for a vtable
    // interface, its slot. Each declared parameter gets an entry even when its type is bad,
    // because checkAutomation uses the same positions in both lists.
    Func buildMember(const MethodDecl& m, const std::string& owner, bool dispatchOnly) {
        checkAttrs(m.attrs, {{"id", 1, 1}, {"propget", 0, 0}, {"propput", 0, 0}, {"propputref", 0, 0},
                             {"vararg", 0, 0}, {"helpstring", 1, 1}, {"helpcontext", 1, 1}, {"hidden", 0, 0},
                             {"restricted", 0, 0}, {"nonbrowsable", 0, 0}, {"defaultcollelem", 0, 0},
                             {"bindable", 0, 0}, {"requestedit", 0, 0}, {"displaybind", 0, 0},
                             {"defaultbind", 0, 0}, {"uidefault", 0, 0}, {"immediatebind", 0, 0},
                             {"source", 0, 0}, {"replaceable", 0, 0}},
                   "member " + m.name);
        Func f;
        f.name = m.name;
        f.doc = stringAttr(m.attrs, "helpstring");
        f.helpContext = static_cast<uint32_t>(integerAttr(m.attrs, "helpcontext", 0));
        f.funckind = dispatchOnly ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
        // Without an accessor attribute the member keeps the default invkind. If several are
        // given, the last one tested here stands after the error.
        int kinds = 0;
        if (m.attrs.has("propget")) f.invkind = INVOKE_PROPERTYGET, ++kinds;
        if (m.attrs.has("propput")) f.invkind = INVOKE_PROPERTYPUT, ++kinds;
        if (m.attrs.has("propputref")) f.invkind = INVOKE_PROPERTYPUTREF, ++kinds;
        if (kinds > 1) diag_.error(m.loc, "member " + m.name + " can have only one of propget, propput, propputref");
        static const std::pair<const char*, uint16_t> flagAttrs[] = {
            {"restricted", FUNCFLAG_FRESTRICTED}, {"source", FUNCFLAG_FSOURCE},
            {"bindable", FUNCFLAG_FBINDABLE},     {"requestedit", FUNCFLAG_FREQUESTEDIT},
            {"displaybind", FUNCFLAG_FDISPLAYBIND}, {"defaultbind", FUNCFLAG_FDEFAULTBIND},
            {"hidden", FUNCFLAG_FHIDDEN},         {"defaultcollelem", FUNCFLAG_FDEFAULTCOLLELEM},
            {"uidefault", FUNCFLAG_FUIDEFAULT},   {"nonbrowsable", FUNCFLAG_FNONBROWSABLE},
            {"replaceable", FUNCFLAG_FREPLACEABLE}, {"immediatebind", FUNCFLAG_FIMMEDIATEBIND}};
        for (const auto& [name, flag] : flagAttrs)
            if (m.attrs.has(name)) f.flags |= flag;
        std::string where = "member " + m.name + " of " + owner;
        f.returnType = typeDesc(m.result, where).value_or(kNone);

        bool sawOptional = false;
        for (size_t k = 0; k < m.params.size(); ++k) {
            const ParamDecl& pd = m.params[k];
            checkAttrs(pd.attrs, {{"in", 0, 0}, {"out", 0, 0}, {"retval", 0, 0}, {"optional", 0, 0},
                                  {"defaultvalue", 1, 1}},
                       "parameter " + (pd.name.empty() ? std::to_string(k + 1) : pd.name) + " of " + where);
            Param p;
            p.name = pd.name;
            auto type = typeDesc(pd.type, "parameter of " + where);
            p.type = type.value_or(kNone);
            if (pd.attrs.has("in")) p.flags |= PARAMFLAG_FIN;
            if (pd.attrs.has("out")) p.flags |= PARAMFLAG_FOUT;
            if (pd.attrs.has("retval")) p.flags |= PARAMFLAG_FRETVAL;
            // Direction defaults to [in]. A lone [retval] becomes [in] as well, and the check
            // below then reports it because [out] is missing.
            if (!(p.flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT))) p.flags |= PARAMFLAG_FIN;
            if (pd.attrs.has("optional")) p.flags |= PARAMFLAG_FOPT;
            std::string pname = "parameter " + (pd.name.empty() ? std::to_string(k + 1) : "'" + pd.name + "'");
            if (const Attr* dv = pd.attrs.find("defaultvalue"); dv && dv->args.size() == 1 && type) {
                // A default value makes the parameter optional without [optional]. If the value is
                // refused, the has-default flag is cleared again, so the flag and p.defaultValue
                // agree.
                p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
                p.defaultValue = defaultValue(dv->args[0], p.type, dv->loc);
                if (!p.defaultValue) p.flags &= static_cast<uint16_t>(~PARAMFLAG_FHASDEFAULT);
            }
            if (type) {
                bool pointer = desc(p.type).vt == VT_PTR || desc(p.type).vt == VT_UNKNOWN ||
                               desc(p.type).vt == VT_DISPATCH;
                // Only VT_PTR will do: IDispatch* is plain VT_DISPATCH, which gives the callee
                // nowhere to store a result, while IDispatch** has the needed level.
                if ((p.flags & PARAMFLAG_FOUT) && desc(p.type).vt != VT_PTR)
                    diag_.error(pd.loc, pname + " of " + where + " is [out] and must be a pointer");
                if ((p.flags & PARAMFLAG_FRETVAL) && (!(p.flags & PARAMFLAG_FOUT) || k + 1 != m.params.size()))
                    diag_.error(pd.loc, pname + " of " + where + ": [retval] must be the last parameter and [out]");
                if ((p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FHASDEFAULT) && !isVariant(pointee(p.type)))
                    diag_.error(pd.loc, pname + " of " + where +
                                            " is optional without a defaultvalue, which only a VARIANT can be");
                (void)pointer;
            }
            bool optional = (p.flags & PARAMFLAG_FOPT) != 0;
            // Callers leave out arguments from the end, so after one optional parameter the rest
            // must be optional too. [retval] is exempt, because the caller does not pass it as an
            // argument.
            if (optional) sawOptional = true;
            else if (sawOptional && !(p.flags & PARAMFLAG_FRETVAL))
                diag_.error(pd.loc, pname + " of " + where + " follows an optional parameter and must be optional too");
            f.params.push_back(std::move(p));
        }

        // One [in] parameter followed by [out, retval] gives visible == 1. When visible equals the
        // number of parameters, there is no retval; the checks below use that.
        size_t visible = f.params.size();  // parameters a caller passes (no retval)
        if (visible > 0 && (f.params.back().flags & PARAMFLAG_FRETVAL)) --visible;
        // A dispinterface getter may hand back its value as the declared return type, so it is
        // exempt.
        if (f.invkind == INVOKE_PROPERTYGET && !dispatchOnly && (visible == f.params.size()))
            diag_.error(m.loc, "propget member " + m.name + " of " + owner + " needs an [out, retval] last parameter");
        // The last parameter of a put is the new value, and the ones before it are index
        // arguments. It must therefore exist and not be [out].
        if ((f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF)) {
            if (visible != f.params.size() || visible == 0 || (f.params[visible - 1].flags & PARAMFLAG_FOUT))
                diag_.error(m.loc, "property put " + m.name + " of " + owner + " needs an [in] value as its last parameter and no retval");
        }
        // Parameters with a default value are left out of the count: an optional VARIANT followed
        // by a long with a default of 5 gives 1.
        int16_t optional = 0;
        for (size_t k = 0; k < visible; ++k)
            if ((f.params[k].flags & PARAMFLAG_FOPT) && !(f.params[k].flags & PARAMFLAG_FHASDEFAULT)) ++optional;
        f.optCount = optional;
        if (m.attrs.has("vararg")) {
            // The array may be passed directly or through one pointer, which pointee removes. It
            // must not be optional itself.
            if (visible == 0 || !isVariantArray(pointee(f.params[visible - 1].type)) ||
                (f.params[visible - 1].flags & PARAMFLAG_FOPT))
                diag_.error(m.loc, "vararg member " + m.name + " of " + owner +
                                       " needs SAFEARRAY(VARIANT) or SAFEARRAY(VARIANT)* as its last parameter");
            else if (optional > 0)
                diag_.error(m.loc, "vararg member " + m.name + " of " + owner + " cannot also have optional parameters");
            // As in cParamsOpt of a FUNCDESC, -1 marks a member that takes a variable number of
            // arguments.
            f.optCount = -1;
        }
        return f;
    }

    // Member ids: explicit, or 0x60000000 | depth << 16 | n, shared by a property's accessors.
    void assignIds(TypeEntry& t, const std::vector<MethodDecl>& methods, int depth, const std::string& owner) {
        // t.funcs and methods must have the same order. At depth 2, a get and a put of Size
        // followed by Open, all without ids, get 0x60020000 for both accessors and 0x60020001 for
        // Open. Explicit ids do not use up a number.
        std::map<std::string, int32_t> byName;
        int next = 0;
        for (size_t k = 0; k < methods.size(); ++k) {
            Func& f = t.funcs[k];
            if (auto id = memberId(methods[k].attrs)) {
                f.memid = *id;
            } else if (auto it = byName.find(f.name); it != byName.end() && f.invkind != INVOKE_FUNC) {
                f.memid = it->second;
            } else {
                f.memid = static_cast<int32_t>(0x60000000u | (static_cast<uint32_t>(depth) << 16) |
                                               static_cast<uint32_t>(next++));
            }
            // Remembers the id of a property's first accessor, even an explicit one, for later
            // accessors without their own. An explicit id on a later accessor is not carried back;
            // if the two differ, the check below reports it.
            if (f.invkind != INVOKE_FUNC) byName.emplace(f.name, f.memid);
        }
        for (size_t a = 0; a < t.funcs.size(); ++a)
            for (size_t b = 0; b < a; ++b) {
                // Each member is compared with those before it. An id or a name may be shared only
                // by different accessors of the same property: a get and a put of Size with id 3
                // pass, two gets do not.
                const Func& x = t.funcs[a];
                const Func& y = t.funcs[b];
                bool property = x.invkind != INVOKE_FUNC && y.invkind != INVOKE_FUNC;
                if (x.memid == y.memid && (x.name != y.name || !property || x.invkind == y.invkind))
                    diag_.error(methods[a].loc, "member " + x.name + " of " + owner + " has the id of " + y.name);
                else if (x.name == y.name && (!property || x.invkind == y.invkind))
                    diag_.error(methods[a].loc, "member " + x.name + " of " + owner + " is declared twice");
                else if (x.name == y.name && x.memid != y.memid)
                    diag_.error(methods[a].loc, "the accessors of property " + x.name + " of " + owner + " have different ids");
            }
    }

    void buildInterface(uint32_t index, const InterfaceDecl& i) {
        checkAttrs(i.attrs, {{"uuid", 1, 1}, {"version", 1, 1}, {"helpstring", 1, 1}, {"helpcontext", 1, 1},
                             {"hidden", 0, 0}, {"dual", 0, 0}, {"nonextensible", 0, 0}, {"oleautomation", 0, 0},
                             {"restricted", 0, 0}, {"object", 0, 0}, {"odl", 0, 0}, {"local", 0, 0},
                             {"pointer_default", 1, 1}},
                   "interface " + i.name);
        TypeEntry t;
        t.kind = TKIND_INTERFACE;
        t.name = i.name;
        t.guid = requiredGuid(i.attrs, i.loc, "interface " + i.name);
        common(t, i.attrs);
        if (i.attrs.has("oleautomation")) t.flags |= TYPEFLAG_FOLEAUTOMATION;
        BaseInfo base;
        // Only the interface with the GUID of IUnknown may go without a base, which lets a library
        // declare IUnknown itself.
        bool isRoot = sameGuid(t.guid, kIUnknown);
        if (!i.base.empty()) {
            if (isRoot) diag_.error(i.baseLoc, "IUnknown has no base");
            auto b = baseInfo(i, index);
            // If the base was not found, the default reference 0 goes into impls as a placeholder;
            // the reported error keeps it from being returned.
            if (b) base = *b;
            t.impls.push_back(ImplType{base.ref, 0});
            // From here on depth is that of this interface, as assignIds needs it: with IDispatch
            // as base, 1 becomes 2.
            base.depth += 1;
        } else if (!isRoot) {
            diag_.error(i.loc, "interface " + i.name + " needs a base interface (IUnknown or IDispatch)");
        }
        // IDispatch itself counts as dispatchable, although none of its ancestors is IDispatch.
        // The dual check below looks at the base alone, so it still asks for a real derivation.
        bool fromDispatch = base.fromDispatch || sameGuid(t.guid, kIDispatch);
        if (fromDispatch) t.flags |= TYPEFLAG_FDISPATCHABLE;
        if (i.attrs.has("dual")) {
            if (!base.fromDispatch) diag_.error(i.loc, "dual interface " + i.name + " must derive from IDispatch");
            // dual implies oleautomation. The flag must be set before automation is read below, or
            // the members of a dual interface would escape the Automation checks.
            t.flags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
        }
        bool automation = (t.flags & TYPEFLAG_FOLEAUTOMATION) != 0;
        std::string owner = "interface " + i.name;
        for (size_t k = 0; k < i.methods.size(); ++k) {
            Func f = buildMember(i.methods[k], owner, false);
            // Checked before the cast in the next line, which would silently wrap a larger number.
            if (base.slots + k > 0xFFFF) diag_.error(i.methods[k].loc, "too many members in " + owner);
            // Own methods follow the inherited ones. IDispatch ends with 7 slots (3 from IUnknown
            // and 4 of its own), so the third method of an interface on it, k = 2, gets slot 9.
            f.slot = static_cast<uint16_t>(base.slots + k);
            if (automation) checkAutomation(f, i.methods[k], owner);
            t.funcs.push_back(std::move(f));
        }
        t.vtblSlots = static_cast<uint16_t>(base.slots + i.methods.size());
        assignIds(t, i.methods, base.depth, owner);
        out_.lib.types[index] = std::move(t);
    }

    // Results travel through [out, retval] and the return value is left for the error code, so
    // anything but HRESULT is refused. Relies on f.params and m.params having the same positions.
    void checkAutomation(const Func& f, const MethodDecl& m, const std::string& owner) {
        if (desc(f.returnType).vt != VT_HRESULT)
            diag_.error(m.loc, "member " + f.name + " of " + owner + " must return HRESULT (Automation interface)");
        for (size_t k = 0; k < f.params.size(); ++k) {
            std::string problem = automationProblem(f.params[k].type);
            if (!problem.empty())
                diag_.error(m.params[k].loc, "parameter " + std::to_string(k + 1) + " of member " + f.name + " of " +
                                                 owner + ": its type " + problem);
        }
    }

    // A dispinterface is called by id alone, so its members get no slots, and each one needs an
    // explicit id; none is generated as in assignIds.
    void buildDispinterface(uint32_t index, const InterfaceDecl& i) {
        checkAttrs(i.attrs, {{"uuid", 1, 1}, {"version", 1, 1}, {"helpstring", 1, 1}, {"helpcontext", 1, 1},
                             {"hidden", 0, 0}, {"nonextensible", 0, 0}, {"restricted", 0, 0}},
                   "dispinterface " + i.name);
        TypeEntry t;
        t.kind = TKIND_DISPATCH;
        t.name = i.name;
        t.guid = requiredGuid(i.attrs, i.loc, "dispinterface " + i.name);
        common(t, i.attrs);
        t.flags |= TYPEFLAG_FDISPATCHABLE;
        std::string owner = "dispinterface " + i.name;
        // Found by name and then confirmed by GUID, so another type that happens to be called
        // IDispatch is refused. The reference goes first in impls, where Compiled::base looks for
        // it.
        auto dispatch = lookup("IDispatch");
        if (!dispatch || !sameGuid(guidOfFound(*dispatch), kIDispatch))
            diag_.error(i.loc, owner + " needs IDispatch: importlib(\"stdole2.tlb\") declares it");
        else
            t.impls.push_back(ImplType{dispatch->ref, 0});
        for (const PropertyDecl& p : i.properties) {
            checkAttrs(p.attrs, {{"id", 1, 1}, {"readonly", 0, 0}, {"helpstring", 1, 1}, {"helpcontext", 1, 1},
                                 {"hidden", 0, 0}, {"restricted", 0, 0}, {"bindable", 0, 0}, {"nonbrowsable", 0, 0}},
                       "property " + p.name);
            Var v;
            v.name = p.name;
            v.doc = stringAttr(p.attrs, "helpstring");
            v.helpContext = static_cast<uint32_t>(integerAttr(p.attrs, "helpcontext", 0));
            v.varkind = VAR_DISPATCH;
            if (p.attrs.has("readonly")) v.flags |= VARFLAG_FREADONLY;
            if (p.attrs.has("hidden")) v.flags |= VARFLAG_FHIDDEN;
            if (p.attrs.has("restricted")) v.flags |= VARFLAG_FRESTRICTED;
            if (p.attrs.has("bindable")) v.flags |= VARFLAG_FBINDABLE;
            if (p.attrs.has("nonbrowsable")) v.flags |= VARFLAG_FNONBROWSABLE;
            v.type = typeDesc(p.type, "property " + p.name + " of " + owner).value_or(kNone);
            auto id = memberId(p.attrs);
            if (!id) diag_.error(p.loc, "property " + p.name + " of " + owner + " needs an id");
            // The 0 is a placeholder after the error above.
            v.memid = id.value_or(0);
            t.vars.push_back(std::move(v));
        }
        for (const MethodDecl& m : i.methods) {
            Func f = buildMember(m, owner, true);
            auto id = memberId(m.attrs);
            if (!id) diag_.error(m.loc, "member " + m.name + " of " + owner + " needs an id");
            f.memid = id.value_or(0);
            t.funcs.push_back(std::move(f));
        }
        // t.vars follows the order of i.properties, so a also finds the declaration to report.
        // Each pair is compared once.
        for (size_t a = 0; a < t.vars.size(); ++a)
            for (size_t b = 0; b < a; ++b)
                if (t.vars[a].memid == t.vars[b].memid || t.vars[a].name == t.vars[b].name)
                    diag_.error(i.properties[a].loc, "property " + t.vars[a].name + " of " + owner + " repeats another one's name or id");
        out_.lib.types[index] = std::move(t);
    }

    void buildCoclass(uint32_t index, const CoclassDecl& c) {
        checkAttrs(c.attrs, {{"uuid", 1, 1}, {"version", 1, 1}, {"helpstring", 1, 1}, {"helpcontext", 1, 1},
                             {"hidden", 0, 0}, {"noncreatable", 0, 0}, {"restricted", 0, 0}, {"appobject", 0, 0},
                             {"control", 0, 0}, {"licensed", 0, 0}, {"aggregatable", 0, 0}},
                   "coclass " + c.name);
        TypeEntry t;
        t.kind = TKIND_COCLASS;
        t.name = c.name;
        t.guid = requiredGuid(c.attrs, c.loc, "coclass " + c.name);
        common(t, c.attrs);
        // A coclass can be created unless it says otherwise, so the flag depends on an attribute
        // being absent.
        if (!c.attrs.has("noncreatable")) t.flags |= TYPEFLAG_FCANCREATE;
        if (c.attrs.has("appobject")) t.flags |= TYPEFLAG_FAPPOBJECT;
        if (c.attrs.has("control")) t.flags |= TYPEFLAG_FCONTROL;
        if (c.attrs.has("licensed")) t.flags |= TYPEFLAG_FLICENSED;
        if (c.attrs.has("aggregatable")) t.flags |= TYPEFLAG_FAGGREGATABLE;
        // Counts the [default] marks, incoming interfaces at 0 and source interfaces at 1, so a
        // coclass may have one of each. Only index 0 gets an automatic choice at the end; a source
        // interface becomes the default only when marked.
        int defaults[2] = {0, 0};
        for (const CoclassMember& m : c.members) {
            checkAttrs(m.attrs, {{"default", 0, 0}, {"source", 0, 0}, {"restricted", 0, 0}, {"defaultvtable", 0, 0}},
                       "interface " + m.name + " of coclass " + c.name);
            auto found = lookup(m.name);
            if (!found) {
                diag_.error(m.loc, "unknown interface '" + m.name + "' in coclass " + c.name);
                continue;
            }
            uint32_t kind = kindOf(*found);
            if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) {
                diag_.error(m.loc, "'" + m.name + "' in coclass " + c.name + " is not an interface");
                continue;
            }
            ImplType im{found->ref, 0};
            if (m.attrs.has("default")) im.flags |= IMPLTYPEFLAG_FDEFAULT;
            if (m.attrs.has("source")) im.flags |= IMPLTYPEFLAG_FSOURCE;
            if (m.attrs.has("restricted")) im.flags |= IMPLTYPEFLAG_FRESTRICTED;
            if (m.attrs.has("defaultvtable")) im.flags |= IMPLTYPEFLAG_FDEFAULTVTABLE;
            // The counter goes up only for a [default] member, because && stops before it
            // otherwise. The second mark of the same direction gives the error.
            if ((im.flags & IMPLTYPEFLAG_FDEFAULT) && ++defaults[(im.flags & IMPLTYPEFLAG_FSOURCE) ? 1 : 0] > 1)
                diag_.error(m.loc, "coclass " + c.name + " has two default " +
                                       ((im.flags & IMPLTYPEFLAG_FSOURCE) ? "source interfaces" : "interfaces"));
            // Comparing references is enough, as lookup returns the same one each time for the
            // same type.
            for (const ImplType& other : t.impls)
                if (other.ref == im.ref) diag_.error(m.loc, "coclass " + c.name + " lists " + m.name + " twice");
            t.impls.push_back(im);
        }
        // Without a [default], the first incoming interface is the default one.
        if (defaults[0] == 0)
            for (ImplType& im : t.impls)
                if (!(im.flags & IMPLTYPEFLAG_FSOURCE)) {
                    im.flags |= IMPLTYPEFLAG_FDEFAULT;
                    break;
                }
        out_.lib.types[index] = std::move(t);
    }

    void buildEnum(uint32_t index, const EnumDecl& e) {
        checkAttrs(e.attrs, {{"uuid", 1, 1}, {"version", 1, 1}, {"helpstring", 1, 1}, {"helpcontext", 1, 1},
                             {"hidden", 0, 0}, {"restricted", 0, 0}, {"public", 0, 0}, {"v1_enum", 0, 0}},
                   "enum " + e.name);
        TypeEntry t;
        t.kind = TKIND_ENUM;
        t.name = e.name;
        // An enum may go without a uuid, so a missing one is no error here, unlike for the other
        // kinds.
        if (const Attr* a = e.attrs.find("uuid")) t.guid = guidOf(*a);
        common(t, e.attrs);
        uint32_t i4 = out_.lib.intern({VT_I4, 0});
        std::set<std::string> names;
        for (size_t k = 0; k < e.values.size(); ++k) {
            const Enumerator& en = e.values[k];
            checkAttrs(en.attrs, {{"helpstring", 1, 1}, {"helpcontext", 1, 1}}, "enum constant " + en.name);
            if (!names.insert(en.name).second) diag_.error(en.loc, "enum constant " + en.name + " given twice");
            Var v;
            // Ids come from the position alone: the third constant gets 0x40000002, whatever its
            // value.
            v.memid = static_cast<int32_t>(0x40000000u + k);
            v.name = en.name;
            v.doc = stringAttr(en.attrs, "helpstring");
            v.helpContext = static_cast<uint32_t>(integerAttr(en.attrs, "helpcontext", 0));
            v.varkind = VAR_CONST;
            v.type = i4;
            v.value = Value{VT_I4, en.value, 0, {}};
            t.vars.push_back(std::move(v));
        }
        out_.lib.types[index] = std::move(t);
    }

    const IdlFile& file_;
    Diagnostics& diag_;
    std::vector<std::string> searchDirs_;
    // Handles are told apart as local or imported by comparing their lib pointer with &out_.lib,
    // so this object must stay where it is during a run.
    Compiled out_;
    // The position is the type number; built_ and out_.lib.types use the same numbering.
    std::vector<const Definition*> defs_;
    std::map<std::string, uint32_t> local_;
    std::vector<bool> built_;
};

}  // namespace

// nullopt goes with errors in diag. idlPath is not opened here; it supplies the recorded source
// name and the first directory to search for imports.
std::optional<Compiled> compile(const IdlFile& file, const std::string& idlPath,
                                const std::vector<std::string>& searchDirs, Diagnostics& diag) {
    return Compiler(file, idlPath, searchDirs, diag).run();
}

}  // namespace idlc
