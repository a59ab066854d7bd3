// tlbdump: prints a type library (a .tlb file, or the .typelib section of a library, which is read
// without being loaded) as IDL-like text: library and type attributes, members in slot order with
// their ids, kinds and parameters; or with --markdown as a member reference for a user's guide.
// The output is deterministic, for golden files.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "autort/guid.hpp"
#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "autort/version_info.hpp"
#include "markdown.hpp"
#include "type_names.hpp"

namespace {

using rt::ComPtr;
using tlbdump::Doc;
using tlbdump::documentation;
using tlbdump::hex;
using tlbdump::literal;
using tlbdump::quoted;
using tlbdump::TypeAttr;
using tlbdump::typeName;
using tlbdump::utf8;

// Goes alone to standard error after a usage error; --help prints it to standard output with kHelp
// after it.
const char kUsage[] =
    "Usage: tlbdump [--version-block] FILE\n"
    "  or:  tlbdump --markdown FILE\n";
const char kHelp[] =
    "Prints a type library, from a .tlb FILE or from the library FILE that carries it, as IDL (with\n"
    "each member's id and vtable slot) or as a Markdown member reference.\n"
    "\n"
    "  --version-block  also the library's version resource, before the type library\n"
    "  --markdown       the Markdown member reference instead of IDL\n"
    "  -h, --help       this help\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 printed, 1 the file cannot be read as a type library, 2 usage.\n";

// Puts sep before every part but the first, so {"in", "out"} with ", " gives "in, out", a single
// part comes back unchanged and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// One row of a flag table: a bit and the IDL word printed when that bit is set.
struct FlagName {
    uint32_t flag;
    const char* name;
};

// Names come out in table order, not bit order, so the order of a table fixes the order of
// attributes in the listing. A set bit with no row in the table is dropped without notice; the raw
// flags in the library and type header lines still show it.
std::vector<std::string> flagNames(uint32_t flags, std::initializer_list<FlagName> names) {
    std::vector<std::string> out;
    for (const FlagName& n : names)
        if (flags & n.flag) out.push_back(n.name);
    return out;
}

// Builds one library's listing in memory. run() writes the library header, then type() sends each
// type to the method for its kind, and these append to out_. While they run, noteLibraryOf()
// gathers the foreign libraries in imports_, which run() places ahead of the types. An object
// serves for one run(), since out_ and imports_ are not cleared.
class Printer {
public:
    explicit Printer(ITypeLib* lib) : lib_(lib) {}

    std::string run() {
        TLIBATTR* la = nullptr;
        if (FAILED(lib_->GetLibAttr(&la))) throw std::runtime_error("GetLibAttr failed");
        // Copied so that the library's own structure can be released at once; the copy holds plain
        // values and stays usable for the rest of the header.
        TLIBATTR attr = *la;
        lib_->ReleaseTLibAttr(la);
        // Must be set before the first type is printed: noteLibraryOf() compares against it to
        // tell this library from the others.
        libGuid_ = attr.guid;
        BSTR name = nullptr, doc = nullptr, file = nullptr;
        DWORD context = 0;
        lib_->GetDocumentation(-1, &name, &doc, &context, &file);

        std::vector<std::string> attrs = {"uuid(" + guid(attr.guid) + ")",
                                          "version(" + std::to_string(attr.wMajorVerNum) + "." +
                                              std::to_string(attr.wMinorVerNum) + ")",
                                          "lcid(" + hex(attr.lcid, 4) + ")"};
        if (doc) attrs.push_back("helpstring(" + quoted(utf8(doc)) + ")");
        if (file) attrs.push_back("helpfile(" + quoted(utf8(file)) + ")");
        if (context) attrs.push_back("helpcontext(" + hex(context, 8) + ")");
        for (auto& f : flagNames(attr.wLibFlags, {{LIBFLAG_FRESTRICTED, "restricted"},
                                                  {LIBFLAG_FCONTROL, "control"},
                                                  {LIBFLAG_FHIDDEN, "hidden"}}))
            attrs.push_back(f);
        // Indexed by the SYSKIND value, 0 to 3; a larger value prints "?" instead of reading past
        // the table.
        static const char* const syskinds[] = {"win16", "win32", "mac", "win64"};
        out_ << "// syskind " << (attr.syskind <= SYS_WIN64 ? syskinds[attr.syskind] : "?") << ", LIBFLAGS "
             << hex(attr.wLibFlags, 4) << "\n";
        attributes(attrs, "");
        out_ << "library " << utf8(name) << "\n{\n";
        // The strings belong to this method. They can go now because attrs and out_ hold UTF-8
        // copies of their text.
        SysFreeString(name);
        SysFreeString(doc);
        SysFreeString(file);

        // The import lines belong before the types but are known only after all types have been
        // printed. The first swap parks the header in body and leaves out_ empty for the types;
        // the second brings the header back to out_ and leaves the types in body. The imports then
        // go between the two.
        std::ostringstream body;
        std::swap(body, out_);
        for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
            ComPtr<ITypeInfo> info;
            if (FAILED(lib_->GetTypeInfo(i, info.put()))) throw std::runtime_error("GetTypeInfo failed");
            if (i) out_ << "\n";
            type(info.get());
        }
        std::swap(body, out_);
        // The map is ordered by GUID text, so the import lines keep the same order however the
        // types that refer to them are arranged.
        for (const auto& [key, line] : imports_) out_ << "    " << line << "\n";
        if (!imports_.empty()) out_ << "\n";
        out_ << body.str() << "};\n";
        return out_.str();
    }

private:
    static std::string guid(const GUID& g) {
        // Drops the first and last characters, the braces, since uuid(...) is written without
        // them; the import lines put them back.
        std::string s = rt::guidToString(g);
        return s.substr(1, s.size() - 2);
    }

    void attributes(const std::vector<std::string>& attrs, const std::string& indent) {
        // Without this an item with no attributes would get an empty pair of brackets.
        if (attrs.empty()) return;
        out_ << indent << "[\n";
        for (size_t i = 0; i < attrs.size(); ++i)
            out_ << indent << "    " << attrs[i] << (i + 1 < attrs.size() ? "," : "") << "\n";
        out_ << indent << "]\n";
    }

    // Notes the library of a referenced type when it is another one.
    void noteLibraryOf(ITypeInfo* info) {
        // A failure here or below just leaves the note out: the listing goes on without an import
        // line for that type.
        ComPtr<ITypeLib> owner;
        if (FAILED(info->GetContainingTypeLib(owner.put(), nullptr))) return;
        TLIBATTR* la = nullptr;
        if (FAILED(owner->GetLibAttr(&la))) return;
        TLIBATTR a = *la;
        owner->ReleaseTLibAttr(la);
        // Libraries are compared by GUID alone, so another version of this same library is not
        // noted as an import.
        if (a.guid == libGuid_) return;
        BSTR name = nullptr;
        owner->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
        std::string version = std::to_string(a.wMajorVerNum) + "." + std::to_string(a.wMinorVerNum);
        // Version 2.x of stdole gets a real importlib statement; any other library gets a comment
        // with its name, version and GUID. With stdole 2.0 the line starts
        // importlib("stdole2.tlb"); and ends in a comment naming stdole 2.0.
        std::string line = (utf8(name) == "stdole" && a.wMajorVerNum == 2)
                               ? "importlib(\"stdole2.tlb\");  // stdole " + version + " {" + guid(a.guid) + "}"
                               : "// imports " + utf8(name) + " " + version + " {" + guid(a.guid) + "}";
        SysFreeString(name);
        // emplace keeps the entry already there, so a library referred to many times gets one
        // line, that of the first reference.
        imports_.emplace(guid(a.guid), line);
    }

    // Spells a type and, on the way, records the library it comes from. Listing code should call
    // this rather than typeName() directly, or a foreign type would appear without its import
    // line.
    std::string typeOf(ITypeInfo* owner, const TYPEDESC& t) {
        // Walks through pointers and safe arrays to the element type: for a pointer to a safe
        // array of a user-defined type, two steps reach the reference. The walk serves only the
        // import note; the spelling below starts from t, so the outer layers are kept.
        const TYPEDESC* inner = &t;
        while (inner->vt == VT_PTR || inner->vt == VT_SAFEARRAY) inner = inner->lptdesc;
        if (inner->vt == VT_USERDEFINED) {
            ComPtr<ITypeInfo> ref;
            if (SUCCEEDED(owner->GetRefTypeInfo(inner->hreftype, ref.put()))) noteLibraryOf(ref.get());
        }
        return typeName(owner, t);
    }

    std::vector<std::string> typeAttributes(ITypeInfo* info, const TYPEATTR* a) {
        Doc d = documentation(info, MEMBERID_NIL);
        std::vector<std::string> attrs;
        // A type with no GUID of its own carries the null one, which is left out rather than
        // printed as zeros.
        if (a->guid != IID_NULL) attrs.push_back("uuid(" + guid(a->guid) + ")");
        // Version 0.0 counts as not set and is omitted; 0.1 or 1.0 is printed.
        if (a->wMajorVerNum || a->wMinorVerNum)
            attrs.push_back("version(" + std::to_string(a->wMajorVerNum) + "." + std::to_string(a->wMinorVerNum) + ")");
        if (!d.doc.empty()) attrs.push_back("helpstring(" + quoted(d.doc) + ")");
        if (d.context) attrs.push_back("helpcontext(" + hex(d.context, 8) + ")");
        for (auto& f : flagNames(a->wTypeFlags, {{TYPEFLAG_FAPPOBJECT, "appobject"},
                                                 {TYPEFLAG_FLICENSED, "licensed"},
                                                 {TYPEFLAG_FHIDDEN, "hidden"},
                                                 {TYPEFLAG_FCONTROL, "control"},
                                                 {TYPEFLAG_FDUAL, "dual"},
                                                 {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
                                                 {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
                                                 {TYPEFLAG_FRESTRICTED, "restricted"},
                                                 {TYPEFLAG_FAGGREGATABLE, "aggregatable"}}))
            attrs.push_back(f);
        // The one attribute that stands for a missing flag: a coclass without TYPEFLAG_FCANCREATE
        // is marked, and other kinds of type are not.
        if (a->typekind == TKIND_COCLASS && !(a->wTypeFlags & TYPEFLAG_FCANCREATE)) attrs.push_back("noncreatable");
        return attrs;
    }

    void type(ITypeInfo* info) {
        // Holds the attributes until this method returns, so the a.attr pointer handed to the
        // methods below stays valid while they use it.
        TypeAttr a(info);
        // In TYPEKIND order, since the value is the index; TKIND_MAX bounds the lookup.
        static const char* const kinds[] = {"TKIND_ENUM",     "TKIND_RECORD",  "TKIND_MODULE", "TKIND_INTERFACE",
                                            "TKIND_DISPATCH", "TKIND_COCLASS", "TKIND_ALIAS",  "TKIND_UNION"};
        std::string kind = a->typekind < TKIND_MAX ? kinds[a->typekind] : "?";
        // A dual interface is reported as TKIND_DISPATCH, with the flag telling it from a pure
        // dispinterface. It is listed from its vtable side, with slots.
        bool dual = a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL);
        out_ << "    // " << kind << (dual ? " (dual)" : "") << ", TYPEFLAGS " << hex(a->wTypeFlags, 4) << "\n";
        attributes(typeAttributes(info, a.attr), "    ");
        std::string name = documentation(info, MEMBERID_NIL).name;
        switch (a->typekind) {
        case TKIND_ENUM: enumeration(info, a.attr, name); break;
        case TKIND_COCLASS: coclass(info, a.attr, name); break;
        case TKIND_INTERFACE: interface(info, name); break;
        case TKIND_DISPATCH:
            if (dual) {
                HREFTYPE ref;
                ComPtr<ITypeInfo> vt;
                // Index -1 asks a dual interface for its vtable counterpart. The || matters: ref
                // is set only when the first call succeeds, and the second call is skipped
                // otherwise. The header and attributes already printed come from the dispatch
                // side, as does name.
                if (FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) ||
                    FAILED(info->GetRefTypeInfo(ref, vt.put())))
                    throw std::runtime_error("no vtable view of dual interface " + name);
                interface(vt.get(), name);
            } else {
                dispinterface(info, a.attr, name);
            }
            break;
        // Records, modules, aliases and unions get their kind, flags and attributes, then this
        // line in place of a body.
        default: out_ << "    // (not shown)\n"; break;
        }
    }

    // Each constant is a variable of the type, printed with its value and member id. The comma
    // goes before the id comment, where it still counts as IDL; the last constant has none.
    void enumeration(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        out_ << "    typedef enum " << name << " {\n";
        for (UINT i = 0; i < a->cVars; ++i) {
            VARDESC* vd = nullptr;
            if (FAILED(info->GetVarDesc(i, &vd))) throw std::runtime_error("GetVarDesc failed");
            Doc d = documentation(info, vd->memid);
            std::vector<std::string> attrs;
            if (!d.doc.empty()) attrs.push_back("helpstring(" + quoted(d.doc) + ")");
            if (d.context) attrs.push_back("helpcontext(" + hex(d.context, 8) + ")");
            // A constant without a stored value prints "?". The id is cast to unsigned so that a
            // negative one shows its bit pattern: -4 becomes 0xFFFFFFFC.
            out_ << "        " << (attrs.empty() ? "" : "[" + joined(attrs, ", ") + "] ") << d.name << " = "
                 << (vd->lpvarValue ? literal(*vd->lpvarValue) : "?") << (i + 1 < a->cVars ? "," : "")
                 << "  // id " << hex(static_cast<uint32_t>(vd->memid), 8) << "\n";
            info->ReleaseVarDesc(vd);
        }
        out_ << "    } " << name << ";\n";
    }

    void coclass(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        out_ << "    coclass " << name << "\n    {\n";
        for (UINT i = 0; i < a->cImplTypes; ++i) {
            // Throws when the entry cannot be read, which ends the whole listing rather than
            // leaving a coclass with an interface missing.
            auto [iface, flags] = tlbdump::implementedType(info, i, name);
            noteLibraryOf(iface.get());
            TypeAttr ia(iface.get());
            // Only a pure dispatch interface is called a dispinterface here; a dual one is listed
            // as an interface, matching how type() prints it.
            bool disp = ia->typekind == TKIND_DISPATCH && !(ia->wTypeFlags & TYPEFLAG_FDUAL);
            auto attrs = flagNames(static_cast<uint32_t>(flags), {{IMPLTYPEFLAG_FDEFAULT, "default"},
                                                                  {IMPLTYPEFLAG_FSOURCE, "source"},
                                                                  {IMPLTYPEFLAG_FRESTRICTED, "restricted"},
                                                                  {IMPLTYPEFLAG_FDEFAULTVTABLE, "defaultvtable"}});
            out_ << "        " << (attrs.empty() ? "" : "[" + joined(attrs, ", ") + "] ")
                 << (disp ? "dispinterface " : "interface ") << documentation(iface.get(), MEMBERID_NIL).name
                 << ";\n";
        }
        out_ << "    };\n";
    }

    // Reads the first implemented type, which for an interface is the one it derives from. An
    // empty result makes interface() print the heading without a base, so an unreadable base does
    // not stop the listing.
    std::string baseName(ITypeInfo* info) {
        HREFTYPE ref;
        ComPtr<ITypeInfo> base;
        if (FAILED(info->GetRefTypeOfImplType(0, &ref)) || FAILED(info->GetRefTypeInfo(ref, base.put()))) return {};
        noteLibraryOf(base.get());
        return documentation(base.get(), MEMBERID_NIL).name;
    }

    // For a dual interface, info is the vtable view while name comes from the dispatch view, so
    // the counts and slots below describe the vtable.
    void interface(ITypeInfo* info, const std::string& name) {
        TypeAttr a(info);
        std::string base = a->cImplTypes ? baseName(info) : std::string();
        out_ << "    interface " << name << (base.empty() ? "" : " : " + base) << "\n    {\n";
        // The vtable size is in bytes and a slot takes 8: the 56 bytes of IDispatch make 7 slots.
        // The member count is separate and need not equal it.
        out_ << "        // " << a->cFuncs << " members, vtable of " << a->cbSizeVft / 8 << " slots\n";
        // Starts empty for each interface, because a member id is unique only within its type.
        std::vector<MEMBERID> seen;
        for (UINT i = 0; i < a->cFuncs; ++i) function(info, i, true, seen);
        out_ << "    };\n";
    }

    // Properties are the type's variables and methods its functions. The methods are printed
    // without slot numbers, as callers reach them by id through Invoke.
    void dispinterface(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        out_ << "    dispinterface " << name << "\n    {\n";
        out_ << "    properties:\n";
        for (UINT i = 0; i < a->cVars; ++i) {
            VARDESC* vd = nullptr;
            if (FAILED(info->GetVarDesc(i, &vd))) throw std::runtime_error("GetVarDesc failed");
            Doc d = documentation(info, vd->memid);
            std::vector<std::string> attrs = {"id(" + hex(static_cast<uint32_t>(vd->memid), 8) + ")"};
            for (auto& f : flagNames(vd->wVarFlags, {{VARFLAG_FREADONLY, "readonly"},
                                                     {VARFLAG_FSOURCE, "source"},
                                                     {VARFLAG_FBINDABLE, "bindable"},
                                                     {VARFLAG_FHIDDEN, "hidden"},
                                                     {VARFLAG_FRESTRICTED, "restricted"},
                                                     {VARFLAG_FNONBROWSABLE, "nonbrowsable"}}))
                attrs.push_back(f);
            if (!d.doc.empty()) attrs.push_back("helpstring(" + quoted(d.doc) + ")");
            out_ << "        [" << joined(attrs, ", ") << "] " << typeOf(info, vd->elemdescVar.tdesc) << " " << d.name
                 << ";\n";
            // Released only after typeOf() has read the type description, which lies inside vd.
            info->ReleaseVarDesc(vd);
        }
        out_ << "    methods:\n";
        std::vector<MEMBERID> seen;
        for (UINT i = 0; i < a->cFuncs; ++i) function(info, i, false, seen);
        out_ << "    };\n";
    }

    // Names and documentation are kept per member id and answer for its first function: a
    // property's later accessors show their parameters without names and repeat no help string.
    void function(ITypeInfo* info, UINT index, bool vtable, std::vector<MEMBERID>& seen) {
        FUNCDESC* fd = nullptr;
        if (FAILED(info->GetFuncDesc(index, &fd))) throw std::runtime_error("GetFuncDesc failed");
        // True for the first function with this id. If a propget and then a propput both have id
        // 3, the propget finds seen empty and is first; the propput finds 3 there and is not.
        bool first = std::find(seen.begin(), seen.end(), fd->memid) == seen.end();
        seen.push_back(fd->memid);
        Doc d = documentation(info, fd->memid);
        // Room for the member's own name and 63 parameter names. Entries not filled stay null,
        // which is tested before a parameter name is used.
        BSTR names[64] = {};
        UINT count = 0;
        info->GetNames(fd->memid, names, 64, &count);
        std::string funcName = count ? utf8(names[0]) : d.name;
        if (!first) d.doc.clear(), d.context = 0;

        std::vector<std::string> attrs = {"id(" + hex(static_cast<uint32_t>(fd->memid), 8) + ")"};
        // Indexed by the INVOKEKIND value, which is a bit: 2 propget, 4 propput, 8 propputref. The
        // gaps are empty strings and add no attribute, and the test for 8 keeps the index inside
        // the table.
        static const char* const kinds[] = {"", "", "propget", "", "propput", "", "", "", "propputref"};
        if (fd->invkind != INVOKE_FUNC && fd->invkind <= 8 && *kinds[fd->invkind]) attrs.push_back(kinds[fd->invkind]);
        // A count of -1 is the type library's mark for a variable argument list, not a number of
        // optional parameters.
        if (fd->cParamsOpt == -1) attrs.push_back("vararg");
        for (auto& f : flagNames(fd->wFuncFlags, {{FUNCFLAG_FRESTRICTED, "restricted"},
                                                  {FUNCFLAG_FSOURCE, "source"},
                                                  {FUNCFLAG_FBINDABLE, "bindable"},
                                                  {FUNCFLAG_FREQUESTEDIT, "requestedit"},
                                                  {FUNCFLAG_FDISPLAYBIND, "displaybind"},
                                                  {FUNCFLAG_FDEFAULTBIND, "defaultbind"},
                                                  {FUNCFLAG_FHIDDEN, "hidden"},
                                                  {FUNCFLAG_FUSESGETLASTERROR, "usesgetlasterror"},
                                                  {FUNCFLAG_FDEFAULTCOLLELEM, "defaultcollelem"},
                                                  {FUNCFLAG_FUIDEFAULT, "uidefault"},
                                                  {FUNCFLAG_FNONBROWSABLE, "nonbrowsable"},
                                                  {FUNCFLAG_FREPLACEABLE, "replaceable"},
                                                  {FUNCFLAG_FIMMEDIATEBIND, "immediatebind"}}))
            attrs.push_back(f);
        if (!d.doc.empty()) attrs.push_back("helpstring(" + quoted(d.doc) + ")");
        if (d.context) attrs.push_back("helpcontext(" + hex(d.context, 8) + ")");

        std::vector<std::string> params;
        // The names include the member's own, so a function with 2 parameters has at most 3. More
        // than that cannot belong to this function's parameters, and then none are shown.
        bool sameNames = first && static_cast<SHORT>(count) <= fd->cParams + 1;
        for (SHORT k = 0; k < fd->cParams; ++k) {
            const ELEMDESC& e = fd->lprgelemdescParam[k];
            USHORT f = e.paramdesc.wParamFlags;
            std::vector<std::string> pa = flagNames(f, {{PARAMFLAG_FIN, "in"},
                                                       {PARAMFLAG_FOUT, "out"},
                                                       {PARAMFLAG_FLCID, "lcid"},
                                                       {PARAMFLAG_FRETVAL, "retval"},
                                                       {PARAMFLAG_FOPT, "optional"}});
            // The default value structure is read only when the flag says there is one and the
            // pointer is set.
            if ((f & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex)
                pa.push_back("defaultvalue(" + literal(e.paramdesc.pparamdescex->varDefaultValue) + ")");
            std::string p = (pa.empty() ? "" : "[" + joined(pa, ", ") + "] ") + typeOf(info, e.tdesc);
            // names[0] is the function, so parameter k is at k + 1. When fewer names than
            // parameters came back, the remaining parameters show their type alone.
            if (sameNames && static_cast<UINT>(k + 1) < count && names[k + 1]) p += " " + utf8(names[k + 1]);
            params.push_back(p);
        }
        // The caller owns the strings GetNames returns; funcName and params hold copies by now.
        for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);

        // oVft is a byte offset: 56 / 8 is slot 7, the first after the seven of IDispatch.
        std::string comment = vtable ? "  // slot " + std::to_string(fd->oVft / 8) : "";
        out_ << "        [" << joined(attrs, ", ") << "]" << comment << "\n"
             << "        " << typeOf(info, fd->elemdescFunc.tdesc) << " " << funcName << "(" << joined(params, ", ")
             << ");\n";
        // Comes last because the parameter and result descriptions read above are part of fd.
        info->ReleaseFuncDesc(fd);
    }

    // Borrowed, with no reference added: the caller must keep the library alive until run()
    // returns.
    ITypeLib* lib_;
    GUID libGuid_{};
    std::ostringstream out_;
    // Import lines by GUID text without braces, filled while the types are printed.
    std::map<std::string, std::string> imports_;
};

// Writes the version resource as comment lines, so the output still reads as IDL. A file without a
// readable one gets a single line with the error code, and the type library is printed all the
// same.
void versionBlock(const std::string& path, std::ostream& out) {
    rt::VersionInfo v;
    HRESULT hr = rt::readVersionInfo(path, v);
    if (FAILED(hr)) {
        out << "// no version block (" << hex(static_cast<uint32_t>(hr), 8) << ")\n\n";
        return;
    }
    // Four parts joined by dots: {1, 2, 0, 5} gives 1.2.0.5.
    auto quad = [](const std::array<uint16_t, 4>& q) {
        return std::to_string(q[0]) + "." + std::to_string(q[1]) + "." + std::to_string(q[2]) + "." + std::to_string(q[3]);
    };
    out << "// version block\n"
        << "//     FILEVERSION " << quad(v.fileVersion) << "\n"
        << "//     PRODUCTVERSION " << quad(v.productVersion) << "\n"
        << "//     LANGUAGE " << hex(v.language, 4) << ", CODEPAGE " << v.codePage << "\n";
    for (const auto& [key, value] : v.strings) out << "//     " << quoted(key) << " = " << quoted(value) << "\n";
    out << "\n";
}

}  // namespace

// Arguments are taken in order, options before or after the file. --help and --version end the
// program as soon as they are reached, so an unknown option ahead of them is reported instead.
int main(int argc, char** argv) {
    bool withVersion = false, markdown = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version-block") withVersion = true;
        else if (a == "--markdown") markdown = true;
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage << kHelp;
            return 0;
        } else if (a == "--version") {
            std::cout << "tlbdump (NUVA) " NUVA_VERSION "\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // Anything with a leading dash is taken as an option, a lone "-" included; a file
            // named that way has to be given as ./-name.
            std::cerr << "tlbdump: unknown option " << a << "\n" << kUsage;
            return 2;
        } else if (path.empty()) path = a;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    // The two options exclude each other: the version block is written as IDL comments, which have
    // no place in the Markdown reference.
    if (path.empty() || (markdown && withVersion)) {
        std::cerr << kUsage;
        return 2;
    }
    // Declared outside the try block so that the library outlives the Printer, which keeps only a
    // plain pointer to it.
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(rt::fromUtf8(path).c_str(), lib.put());
    if (FAILED(hr)) {
        // The common load failures get a phrase of their own; the code is printed with each, so
        // the others can still be told apart.
        const char* why = hr == TYPE_E_CANTLOADLIBRARY ? "missing, unreadable or without a type library"
                          : hr == TYPE_E_UNSUPFORMAT   ? "not a type library"
                          : hr == TYPE_E_INVDATAREAD   ? "damaged"
                                                       : "cannot be read";
        std::cerr << "tlbdump: " << path << ": " << why << " (" << hex(static_cast<uint32_t>(hr), 8) << ")\n";
        return 1;
    }
    try {
        if (markdown) {
            std::cout << tlbdump::markdownReference(lib.get());
            return 0;
        }
        if (withVersion) versionBlock(path, std::cout);
        // run() returns the finished text, so a failure partway prints no part of the type
        // listing. A version block asked for has been written by then and stays in the output.
        std::cout << Printer(lib.get()).run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tlbdump: " << path << ": " << e.what() << "\n";
        return 1;
    }
}
