/*
 * Resolves the names and type expressions of an IDL file against the simple types, the file's own
 * definitions and the imported libraries, and records the results in out_.lib. Imports must be
 * loaded and definitions registered before a name that needs them is looked up. A local reference
 * stands for a position in defs_, an external one for a position in extRefs, which grows as
 * imported names are used. Local entries may not be built yet when a name is met, so their kinds
 * and GUIDs come from the parsed definitions. A type or base that cannot be resolved is reported
 * and comes back as nullopt.
 */
#include "type_resolution.hpp"

#include <filesystem>

namespace idlc {
using namespace rt::tlb;

namespace {

// A spelling must equal the whole base name, case included. The table is searched before any
// definition, so these names cannot be redefined by the IDL file or an import.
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

// Judges only the outermost kind. Pointers and arrays pass here because automationProblem goes on
// to what they contain; void, HRESULT, DECIMAL, LPSTR and LPWSTR do not pass.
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

}  // namespace

// Imports ---------------------------------------------------------------------------------------

void TypeResolver::loadImport(const ImportLib& imp) {
    // The first directory holding the file decides: if that copy cannot be read, the error is
    // reported and later directories are not tried.
    for (const std::string& dir : searchDirs_) {
        std::filesystem::path p = std::filesystem::path(dir) / imp.file;
        // Passing an error_code keeps an inaccessible path from throwing; it just counts as not
        // found.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        ReadError err{};
        auto bytes = readImageFile(p.string(), &err);
        std::optional<Library> lib;
        if (bytes) lib = read(*bytes, &err);
        if (!lib) {
            diag_.error(imp.loc, "cannot read imported type library " + p.string() + ": " + err.what);
            return;
        }
        // Both lists grow together, so one index names the same import in each; lookup stores that
        // index in its external references. The identity must be copied out before the next line
        // moves the library away.
        out_.lib.imports.push_back(Import{lib->guid, lib->major, lib->minor, lib->lcid, imp.file});
        out_.imports.push_back(ImportedLibrary{imp.file, p.string(), std::move(*lib)});
        return;
    }
    std::string where;
    for (const std::string& d : searchDirs_) where += (where.empty() ? "" : ", ") + d;
    diag_.error(imp.loc, "imported type library \"" + imp.file + "\" not found (searched " + where + ")");
}

// Names -----------------------------------------------------------------------------------------

void TypeResolver::define(std::vector<const Definition*> definitions) {
    defs_ = std::move(definitions);
    // The position in defs_ doubles as the local type's index. emplace leaves the first definition
    // in place, so a duplicate is reported and the name keeps meaning the first one.
    for (uint32_t i = 0; i < defs_.size(); ++i) {
        const Definition& d = *defs_[i];
        if (!local_.emplace(d.name(), i).second) diag_.error(d.loc(), "'" + d.name() + "' is defined twice");
    }
}

// Does more than search: the first use of an imported type adds an external reference to the
// output library. It reports nothing when the name is unknown; callers do that with their own
// wording.
std::optional<TypeResolver::Found> TypeResolver::lookup(const std::string& name) {
    if (auto it = local_.find(name); it != local_.end())
        return Found{localRef(it->second), TypeHandle{&out_.lib, it->second}};
    for (uint32_t i = 0; i < out_.imports.size(); ++i) {
        const Library& lib = out_.imports[i].lib;
        for (uint32_t t = 0; t < lib.types.size(); ++t) {
            if (lib.types[t].name != name) continue;
            ExtRef ext{i, lib.types[t].guid, name};
            uint32_t index = 0;
            // Reuses the reference if this import and GUID were met before, so naming IDispatch in
            // ten parameters still yields one entry.
            while (index < out_.lib.extRefs.size() && !(out_.lib.extRefs[index].import == i &&
                                                        sameGuid(out_.lib.extRefs[index].guid, ext.guid)))
                ++index;
            if (index == out_.lib.extRefs.size()) out_.lib.extRefs.push_back(ext);
            return Found{externalRef(index), TypeHandle{&lib, t}};
        }
    }
    return std::nullopt;
}

// For an imported type the entry is complete and can be asked directly. For a local one the
// definition answers, and an interface counts as TKIND_DISPATCH only when declared as a
// dispinterface.
uint32_t TypeResolver::kindOf(const Found& f) const {
    if (f.handle.lib != &out_.lib) return f.handle.entry().kind;
    const Definition& d = *defs_[f.handle.index];
    if (d.kind == Definition::Enum) return TKIND_ENUM;
    if (d.kind == Definition::Coclass) return TKIND_COCLASS;
    return d.iface.dispinterface ? TKIND_DISPATCH : TKIND_INTERFACE;
}

GUID TypeResolver::guidOf(const Found& f) const {
    if (f.handle.lib != &out_.lib) return f.handle.entry().guid;
    const Definition& d = *defs_[f.handle.index];
    const Attrs& attrs = d.kind == Definition::Interface ? d.iface.attrs
                         : d.kind == Definition::Coclass ? d.coclass.attrs
                                                         : d.enumeration.attrs;
    const Attr* a = attrs.find("uuid");
    // A missing or malformed uuid gives an empty GUID here without a report.
    if (!a || a->args.size() != 1) return GUID{};
    return parseGuid(a->args[0].text).value_or(GUID{});
}

// Types -----------------------------------------------------------------------------------------

std::optional<uint32_t> TypeResolver::typeDesc(const TypeExpr& t, const std::string& where) {
    // Builds from the inside out: the base type's node first, then one VT_PTR node around it per
    // remaining star. For long** that is VT_I4, a pointer to it, and a pointer to that.
    Library& lib = out_.lib;
    int pointers = t.pointers;
    uint32_t node;
    if (t.base == "SAFEARRAY") {
        // The element is a full type expression of its own, so it may be a pointer or another
        // array; its failure has already been reported by the inner call.
        auto elem = typeDesc(t.element.at(0), where);
        if (!elem) return std::nullopt;
        node = lib.intern({VT_SAFEARRAY, *elem});
    } else {
        const Simple* simple = nullptr;
        for (const Simple& s : kSimpleTypes)
            if (t.base == s.name) simple = &s;
        if (simple) {
            // A void* parameter is allowed, as is a void result; only a bare void whose context
            // text mentions a parameter is refused.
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
                diag_.error(t.loc, "coclass '" + t.base + "' is not a type: use one of its interfaces");
                return std::nullopt;
            }
            if (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH) {
                if (pointers == 0) {
                    diag_.error(t.loc, "interface '" + t.base + "' can only be used through a pointer");
                    return std::nullopt;
                }
                // The two root interfaces are recognised by GUID, not by name. VT_UNKNOWN and
                // VT_DISPATCH already mean a pointer, so one star is used up: IDispatch** becomes
                // a pointer to VT_DISPATCH. For other interfaces that star becomes the VT_PTR
                // built here, hence the decrement before the common loop.
                GUID iid = guidOf(*found);
                --pointers;
                if (sameGuid(iid, kIUnknown)) node = lib.intern({VT_UNKNOWN, 0});
                else if (sameGuid(iid, kIDispatch)) node = lib.intern({VT_DISPATCH, 0});
                else node = lib.intern({VT_PTR, lib.intern({VT_USERDEFINED, found->ref})});
            } else {
                node = lib.intern({VT_USERDEFINED, found->ref});
            }
        }
    }
    for (int k = 0; k < pointers; ++k) node = lib.intern({VT_PTR, node});
    return node;
}

// An index outside the table gives the shared empty description, so callers can query a type that
// failed to resolve without testing for it first.
const TypeDesc& TypeResolver::desc(uint32_t index) const {
    static const TypeDesc unresolved{};
    return index < out_.lib.typeDescs.size() ? out_.lib.typeDescs[index] : unresolved;
}

std::optional<TypeHandle> TypeResolver::userType(uint32_t t) const {
    if (desc(t).vt != VT_USERDEFINED) return std::nullopt;
    return out_.resolve(out_.lib, desc(t).operand);
}

bool TypeResolver::isEnum(uint32_t t) const {
    if (desc(t).vt != VT_USERDEFINED) return false;
    uint32_t ref = desc(t).operand;
    // A local enum is recognised from its definition, which works before its library entry exists;
    // only external references need the handle.
    if (!isExternal(ref)) return defs_[refIndex(ref)]->kind == Definition::Enum;
    auto h = userType(t);
    return h && h->entry().kind == TKIND_ENUM;
}

std::string TypeResolver::automationProblem(uint32_t t) const {
    const TypeDesc& d = desc(t);
    if (!isAutomationKind(d.vt)) return "is not an Automation type";
    if (d.vt == VT_PTR) {
        const TypeDesc& inner = desc(d.operand);
        // Three VT_PTR in a row are refused: long** passes, long*** does not. An interface's own
        // star counts as a level, so IFoo** passes too, while for IDispatch that star is folded
        // into VT_DISPATCH.
        if (inner.vt == VT_PTR && desc(inner.operand).vt == VT_PTR) return "has too many pointer levels";
        return automationProblem(d.operand);
    }
    if (d.vt == VT_SAFEARRAY) return automationProblem(d.operand);
    return {};
}

// Bases -----------------------------------------------------------------------------------------

std::optional<TypeResolver::BaseInfo> TypeResolver::baseInfo(const InterfaceDecl& i, uint32_t self) {
    // self is the index of the interface being compiled. The result describes the base, not the
    // interface itself, so a caller must add its own level.
    auto found = lookup(i.base);
    if (!found) {
        std::string hint = (i.base == "IDispatch" || i.base == "IUnknown") ? " (importlib(\"stdole2.tlb\") declares it)" : "";
        diag_.error(i.baseLoc, "unknown base interface '" + i.base + "'" + hint);
        return std::nullopt;
    }
    if (kindOf(*found) != TKIND_INTERFACE) {
        diag_.error(i.baseLoc, "'" + i.base + "' is not an interface with a vtable");
        return std::nullopt;
    }
    if (found->handle.lib == &out_.lib) {
        // Refuses the interface itself and anything defined later. This rules out cycles among
        // local types, and because the base's entry is read below, local types have to be built in
        // definition order.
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
    if (b.dual) b.ref = vtableView(b.ref);
    // Walk up to the root to learn the depth and whether IDispatch is an ancestor.
    std::optional<TypeHandle> cur = h;
    // Counts the steps to the root: IUnknown gives 0, IDispatch 1, an interface derived from
    // IDispatch 2. fromDispatch is also set when the base is IDispatch itself. The limit of 64
    // steps ends the walk if an imported library's chain loops.
    int guard = 0;
    while (cur && guard++ < 64) {
        if (sameGuid(cur->entry().guid, kIDispatch)) b.fromDispatch = true;
        cur = out_.base(*cur);
        if (cur) ++b.depth;
    }
    return b;
}

}  // namespace idlc
