#include "library_layout.hpp"

#include <filesystem>
#include <set>

namespace idlc {
using namespace rt::tlb;

namespace {

// The IDL file's own folder first, then the folders given.
std::vector<std::string> importDirs(const std::string& idlPath, const std::vector<std::string>& searchDirs) {
    // A bare file name has an empty parent path, so "a.idl" gives "." while "idl/a.idl" gives
    // "idl".
    std::filesystem::path p(idlPath);
    std::vector<std::string> dirs{p.has_parent_path() ? p.parent_path().string() : "."};
    dirs.insert(dirs.end(), searchDirs.begin(), searchDirs.end());
    return dirs;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here. out_
// and attrs_ must stay declared before types_, and types_ before members_, since the later ones
// are constructed from the earlier.
LibraryLayout::LibraryLayout(const IdlFile& file, const std::string& idlPath,
                             const std::vector<std::string>& searchDirs, Diagnostics& diag)
    : file_(file),
      diag_(diag),
      attrs_(diag),
      types_(out_, importDirs(idlPath, searchDirs), diag),
      members_(types_, attrs_, diag) {
    out_.sourceName = std::filesystem::path(idlPath).filename().string();
    out_.cppQuotes = file.cppQuotes;
}

std::optional<Compiled> LibraryLayout::run() {
    // Without a library block there is nothing to lay out, so this is the one error that ends the
    // run at once.
    if (!file_.library) {
        diag_.error(file_.loc, "no library block: nothing to compile");
        return std::nullopt;
    }
    const LibraryDecl& decl = *file_.library;
    Library& lib = out_.lib;
    lib.name = decl.name;
    attrs_.check(decl.attrs, attrs::kLibrary, "library " + decl.name);
    lib.guid = attrs_.requiredGuid(decl.attrs, decl.loc, "library " + decl.name);
    attrs_.version(decl.attrs, lib.major, lib.minor);
    lib.lcid = static_cast<uint32_t>(attrs_.integerAttr(decl.attrs, "lcid", 0));
    lib.doc = attrs_.stringAttr(decl.attrs, "helpstring");
    lib.helpFile = attrs_.stringAttr(decl.attrs, "helpfile");
    lib.helpContext = static_cast<uint32_t>(attrs_.integerAttr(decl.attrs, "helpcontext", 0));
    if (decl.attrs.has("restricted")) lib.flags |= LIBFLAG_FRESTRICTED;
    if (decl.attrs.has("control")) lib.flags |= LIBFLAG_FCONTROL;
    if (decl.attrs.has("hidden")) lib.flags |= LIBFLAG_FHIDDEN;

    // Imports come before the definitions, whose bases and coclass members may name imported
    // types.
    for (const ImportLib& imp : decl.imports) types_.loadImport(imp);

    // The position in this list becomes the type index: with two top-level definitions, the first
    // one inside the library block has index 2. The pointers refer into the parsed file, which
    // must outlive this object.
    std::vector<const Definition*> defs;
    for (const Definition& d : file_.topLevel) defs.push_back(&d);
    for (const Definition& d : decl.definitions) defs.push_back(&d);
    types_.define(std::move(defs));
    // Every entry gets its place before any is built, so a builder can store by index while later
    // entries are still empty.
    lib.types.resize(types_.definitions());
    built_.assign(types_.definitions(), false);
    for (uint32_t i = 0; i < types_.definitions(); ++i) build(i);
    // Checks the shared error list, so an error from the resolver, the attribute reader or the
    // member builder also withholds the result.
    if (diag_.failed()) return std::nullopt;
    // Moves the result out, which is why run() can be called only once.
    return std::move(out_);
}

void LibraryLayout::build(uint32_t index) {
    if (built_[index]) return;
    built_[index] = true;
    const Definition& d = types_.definition(index);
    switch (d.kind) {
    case Definition::Interface:
        if (d.iface.dispinterface) buildDispinterface(index, d.iface);
        else buildInterface(index, d.iface);
        break;
    case Definition::Coclass: buildCoclass(index, d.coclass); break;
    case Definition::Enum: buildEnum(index, d.enumeration); break;
    }
}

TypeEntry LibraryLayout::startEntry(uint32_t kind, const char* keyword, const std::string& name, const Attrs& attrs,
                                     std::span<const AttrRule> rules, const Loc& loc) {
    // The parentheses make the first + work on a std::string; keyword + " " would try to add two
    // pointers.
    const std::string what = keyword + (" " + name);
    attrs_.check(attrs, rules, what);
    TypeEntry t;
    t.kind = kind;
    t.name = name;
    // Only an enum may go without a uuid.
    if (kind != TKIND_ENUM) t.guid = attrs_.requiredGuid(attrs, loc, what);
    else if (const Attr* a = attrs.find("uuid")) t.guid = attrs_.guidOf(*a);
    attrs_.version(attrs, t.major, t.minor);
    t.doc = attrs_.stringAttr(attrs, "helpstring");
    t.helpContext = static_cast<uint32_t>(attrs_.integerAttr(attrs, "helpcontext", 0));
    // These flags are read for every kind; an attribute that the kind may not carry has already
    // been reported by check() above.
    if (attrs.has("hidden")) t.flags |= TYPEFLAG_FHIDDEN;
    if (attrs.has("restricted")) t.flags |= TYPEFLAG_FRESTRICTED;
    if (attrs.has("nonextensible")) t.flags |= TYPEFLAG_FNONEXTENSIBLE;
    return t;
}

void LibraryLayout::buildInterface(uint32_t index, const InterfaceDecl& i) {
    TypeEntry t = startEntry(TKIND_INTERFACE, "interface", i.name, i.attrs, attrs::kInterface, i.loc);
    if (i.attrs.has("oleautomation")) t.flags |= TYPEFLAG_FOLEAUTOMATION;
    TypeResolver::BaseInfo base;
    // The root is recognized by its GUID, not its name, so a library that itself declares IUnknown
    // can be compiled.
    bool isRoot = sameGuid(t.guid, kIUnknown);
    if (!i.base.empty()) {
        if (isRoot) diag_.error(i.baseLoc, "IUnknown has no base");
        auto b = types_.baseInfo(i, index);
        // If the base cannot be resolved, the initial BaseInfo stays in use, so the members are
        // still checked and their errors reported in the same run.
        if (b) base = *b;
        t.impls.push_back(ImplType{base.ref, 0});
        base.depth += 1;
    } else if (!isRoot) {
        diag_.error(i.loc, "interface " + i.name + " needs a base interface (IUnknown or IDispatch)");
    }
    // IDispatch itself counts as dispatchable here, while the check for dual below looks at the
    // base alone.
    bool fromDispatch = base.fromDispatch || sameGuid(t.guid, kIDispatch);
    if (fromDispatch) t.flags |= TYPEFLAG_FDISPATCHABLE;
    if (i.attrs.has("dual")) {
        if (!base.fromDispatch) diag_.error(i.loc, "dual interface " + i.name + " must derive from IDispatch");
        // dual implies oleautomation, so this must run before `automation` is computed from the
        // flags.
        t.flags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
    }
    bool automation = (t.flags & TYPEFLAG_FOLEAUTOMATION) != 0;
    std::string owner = "interface " + i.name;
    for (size_t k = 0; k < i.methods.size(); ++k) {
        Func f = members_.member(i.methods[k], owner, false);
        // Slots continue after those of the base: IDispatch has 7, so the first method of an
        // interface derived from it gets slot 7 and the third gets 9. A slot above 65535 would
        // wrap in the cast below, so it is reported.
        if (base.slots + k > 0xFFFF) diag_.error(i.methods[k].loc, "too many members in " + owner);
        f.slot = static_cast<uint16_t>(base.slots + k);
        if (automation) members_.checkAutomation(f, i.methods[k], owner);
        t.funcs.push_back(std::move(f));
    }
    t.vtblSlots = static_cast<uint16_t>(base.slots + i.methods.size());
    // Runs after the loop because it takes the finished entry together with the declarations,
    // where funcs[k] belongs to methods[k].
    members_.assignIds(t, i.methods, base.depth, owner);
    out_.lib.types[index] = std::move(t);
}

void LibraryLayout::buildDispinterface(uint32_t index, const InterfaceDecl& i) {
    TypeEntry t = startEntry(TKIND_DISPATCH, "dispinterface", i.name, i.attrs, attrs::kDispinterface, i.loc);
    t.flags |= TYPEFLAG_FDISPATCHABLE;
    std::string owner = "dispinterface " + i.name;
    // Both the name and the GUID must match; another type that happens to be called IDispatch is
    // refused.
    auto dispatch = types_.lookup("IDispatch");
    if (!dispatch || !sameGuid(types_.guidOf(*dispatch), kIDispatch))
        diag_.error(i.loc, owner + " needs IDispatch: importlib(\"stdole2.tlb\") declares it");
    else
        t.impls.push_back(ImplType{dispatch->ref, 0});
    for (const PropertyDecl& p : i.properties) t.vars.push_back(members_.property(p, owner));
    for (const MethodDecl& m : i.methods) {
        Func f = members_.member(m, owner, true);
        auto id = attrs_.memberId(m.attrs);
        if (!id) diag_.error(m.loc, "member " + m.name + " of " + owner + " needs an id");
        // The 0 only fills the field after the error above.
        f.memid = id.value_or(0);
        t.funcs.push_back(std::move(f));
    }
    // Compares each property with those before it, so the later of two is the one reported.
    // vars[a] and properties[a] are the same property, because the loop above adds exactly one var
    // for each.
    for (size_t a = 0; a < t.vars.size(); ++a)
        for (size_t b = 0; b < a; ++b)
            if (t.vars[a].memid == t.vars[b].memid || t.vars[a].name == t.vars[b].name)
                diag_.error(i.properties[a].loc, "property " + t.vars[a].name + " of " + owner + " repeats another one's name or id");
    out_.lib.types[index] = std::move(t);
}

void LibraryLayout::buildCoclass(uint32_t index, const CoclassDecl& c) {
    TypeEntry t = startEntry(TKIND_COCLASS, "coclass", c.name, c.attrs, attrs::kCoclass, c.loc);
    if (!c.attrs.has("noncreatable")) t.flags |= TYPEFLAG_FCANCREATE;
    if (c.attrs.has("appobject")) t.flags |= TYPEFLAG_FAPPOBJECT;
    if (c.attrs.has("control")) t.flags |= TYPEFLAG_FCONTROL;
    if (c.attrs.has("licensed")) t.flags |= TYPEFLAG_FLICENSED;
    if (c.attrs.has("aggregatable")) t.flags |= TYPEFLAG_FAGGREGATABLE;
    // Counts the [default] members: index 0 for incoming interfaces, 1 for source interfaces. A
    // coclass may have one of each, but a second [default, source] raises defaults[1] to 2 and is
    // reported.
    int defaults[2] = {0, 0};
    for (const CoclassMember& m : c.members) {
        attrs_.check(m.attrs, attrs::kCoclassMember, "interface " + m.name + " of coclass " + c.name);
        auto found = types_.lookup(m.name);
        if (!found) {
            diag_.error(m.loc, "unknown interface '" + m.name + "' in coclass " + c.name);
            // A member that is skipped here adds no impl and is not counted among the defaults.
            continue;
        }
        uint32_t kind = types_.kindOf(*found);
        if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) {
            diag_.error(m.loc, "'" + m.name + "' in coclass " + c.name + " is not an interface");
            continue;
        }
        ImplType im{found->ref, 0};
        if (m.attrs.has("default")) im.flags |= IMPLTYPEFLAG_FDEFAULT;
        if (m.attrs.has("source")) im.flags |= IMPLTYPEFLAG_FSOURCE;
        if (m.attrs.has("restricted")) im.flags |= IMPLTYPEFLAG_FRESTRICTED;
        if (m.attrs.has("defaultvtable")) im.flags |= IMPLTYPEFLAG_FDEFAULTVTABLE;
        if ((im.flags & IMPLTYPEFLAG_FDEFAULT) && ++defaults[(im.flags & IMPLTYPEFLAG_FSOURCE) ? 1 : 0] > 1)
            diag_.error(m.loc, "coclass " + c.name + " has two default " +
                                   ((im.flags & IMPLTYPEFLAG_FSOURCE) ? "source interfaces" : "interfaces"));
        // Compares references without flags, so listing an interface once as incoming and once as
        // source is also reported.
        for (const ImplType& other : t.impls)
            if (other.ref == im.ref) diag_.error(m.loc, "coclass " + c.name + " lists " + m.name + " twice");
        t.impls.push_back(im);
    }
    // Without a [default], the first incoming interface is the default one.
    if (defaults[0] == 0)
        for (ImplType& im : t.impls)
            if (!(im.flags & IMPLTYPEFLAG_FSOURCE)) {
                // Compiled::errorSource() relies on this flag to name the coclass. Source
                // interfaces get no such default, and a coclass with only source interfaces is
                // left without one.
                im.flags |= IMPLTYPEFLAG_FDEFAULT;
                break;
            }
    out_.lib.types[index] = std::move(t);
}

void LibraryLayout::buildEnum(uint32_t index, const EnumDecl& e) {
    TypeEntry t = startEntry(TKIND_ENUM, "enum", e.name, e.attrs, attrs::kEnum, e.loc);
    // All constants share this one interned type description.
    uint32_t i4 = out_.lib.intern({VT_I4, 0});
    std::set<std::string> names;
    for (size_t k = 0; k < e.values.size(); ++k) {
        const Enumerator& en = e.values[k];
        attrs_.check(en.attrs, attrs::kEnumConstant, "enum constant " + en.name);
        if (!names.insert(en.name).second) diag_.error(en.loc, "enum constant " + en.name + " given twice");
        Var v;
        // Constants are numbered from 0x40000000 in the order declared, so the third gets
        // 0x40000002, whatever its value.
        v.memid = static_cast<int32_t>(0x40000000u + k);
        v.name = en.name;
        v.doc = attrs_.stringAttr(en.attrs, "helpstring");
        v.helpContext = static_cast<uint32_t>(attrs_.integerAttr(en.attrs, "helpcontext", 0));
        v.varkind = VAR_CONST;
        v.type = i4;
        v.value = Value{VT_I4, en.value, 0, {}};
        t.vars.push_back(std::move(v));
    }
    out_.lib.types[index] = std::move(t);
}

}  // namespace idlc
