/*
 * Renders a type library as Markdown text. Writer walks the library's types in index order and
 * appends a section for each coclass, interface and enumeration to one stream, which is returned
 * whole at the end, so a failure throws and yields no partial text. Functions are first gathered
 * into rows by member id, because a property's accessors arrive as separate functions but share
 * one table line. The current type's help string travels to the section writers through a field
 * set just before they run.
 */
#include "markdown.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "autort/bstr.h"
#include "autort/ptr.hpp"
#include "type_names.hpp"

namespace tlbdump {
namespace {

using rt::ComPtr;

// Text for a table cell: a "|" would end the cell, a line break the row.
std::string cell(const std::string& text) {
    // A text of a|b, a line break and c comes out as a\|b c.
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

// Empty text stays an empty cell instead of a bare pair of backticks.
std::string code(const std::string& text) { return text.empty() ? std::string() : "`" + text + "`"; }

std::string flagList(USHORT f, const PARAMDESC& desc) {
    std::vector<std::string> flags;
    if (f & PARAMFLAG_FIN) flags.push_back("in");
    if (f & PARAMFLAG_FOUT) flags.push_back("out");
    if (f & PARAMFLAG_FOPT) flags.push_back("optional");
    // The descriptor pointer is followed just when the flag says a default exists and the pointer
    // is set.
    if ((f & PARAMFLAG_FHASDEFAULT) && desc.pparamdescex)
        flags.push_back("default " + literal(desc.pparamdescex->varDefaultValue));
    std::string out;
    for (size_t i = 0; i < flags.size(); ++i) out += (i ? ", " : "") + flags[i];
    return out;
}

// One row per member id: a property's accessors share a row, listed in slot order.
struct Row {
    // The key that function() matches on; the texts are filled in as accessors are met.
    MEMBERID id = 0;
    std::string name, kinds, params, result, doc;
};

const char* kindName(INVOKEKIND k) {
    switch (k) {
    case INVOKE_PROPERTYGET: return "get";
    case INVOKE_PROPERTYPUT: return "put";
    case INVOKE_PROPERTYPUTREF: return "put by reference";
    default: return "method";
    }
}

// Borrows the library pointer, so the caller must keep the library alive until run() returns.
class Writer {
public:
    explicit Writer(ITypeLib* lib) : lib_(lib) {}

    std::string run() {
        BSTR name = nullptr, doc = nullptr;
        // Index -1 asks for the documentation of the library itself. The strings belong to the
        // caller and are freed below, after their text has been copied into the stream.
        lib_->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
        TLIBATTR* la = nullptr;
        if (FAILED(lib_->GetLibAttr(&la))) throw std::runtime_error("GetLibAttr failed");
        out_ << "Type library `" << utf8(name) << "` " << la->wMajorVerNum << "." << la->wMinorVerNum;
        if (doc) out_ << ", \"" << utf8(doc) << "\"";
        out_ << ".\n";
        lib_->ReleaseTLibAttr(la);
        SysFreeString(name);
        SysFreeString(doc);
        for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
            ComPtr<ITypeInfo> info;
            if (FAILED(lib_->GetTypeInfo(i, info.put()))) throw std::runtime_error("GetTypeInfo failed");
            type(info.get());
        }
        return out_.str();
    }

private:
    void type(ITypeInfo* info) {
        TypeAttr a(info);
        Doc d = documentation(info, MEMBERID_NIL);
        const std::string& name = d.name;
        // Must be set before the switch, since the section writers print it right after their
        // heading. The blank line ends the paragraph, and a type without help text adds nothing.
        doc_ = d.doc.empty() ? std::string() : d.doc + "\n\n";
        switch (a->typekind) {
        case TKIND_COCLASS: coclass(info, a.attr, name); break;
        case TKIND_DISPATCH:
        case TKIND_INTERFACE: interface(info, a.attr, name); break;
        case TKIND_ENUM: enumeration(info, a.attr, name); break;
        // Records, modules, aliases and unions get no section.
        default: break;
        }
    }

    void coclass(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        out_ << "\n### Class `" << name << "`\n\n" << doc_;
        out_ << ((a->wTypeFlags & TYPEFLAG_FCANCREATE) ? "Clients create it." : "Made by the library; clients cannot create it.");
        for (UINT i = 0; i < a->cImplTypes; ++i) {
            // Builds one sentence per interface: the source and default flags together give
            // "Default events", neither gives "Interface". The capital is applied last because the
            // prefix changes the first letter.
            auto [iface, flags] = implementedType(info, i, name);
            std::string what = (flags & IMPLTYPEFLAG_FSOURCE) ? "events" : "interface";
            if (flags & IMPLTYPEFLAG_FDEFAULT) what = "default " + what;
            what[0] = char(std::toupper(static_cast<unsigned char>(what[0])));
            out_ << " " << what << ": `" << documentation(iface.get(), MEMBERID_NIL).name << "`.";
        }
        out_ << "\n";
    }

    void interface(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        bool dual = a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL);
        out_ << "\n### Interface `" << name << "`\n\n" << doc_;
        out_ << (dual ? "Dual: a vtable after IDispatch's seven entries, and IDispatch by the member ids."
                 : a->typekind == TKIND_DISPATCH ? "Dispatch only: its members are called through IDispatch::Invoke."
                                                 : "A vtable interface.")
             << "\n\n| Member | Kind | Member id | Parameters | Result | Description |\n"
                "|---|---|---|---|---|---|\n";
        // All functions are read before a row is printed, since a later accessor can still add to
        // an earlier row.
        std::vector<Row> rows;
        for (UINT i = 0; i < a->cFuncs; ++i) function(info, i, rows);
        for (const Row& r : rows)
            out_ << "| " << code(r.name) << " | " << r.kinds << " | " << hex(static_cast<uint32_t>(r.id), 8) << " | "
                 << r.params << " | " << r.result << " | " << cell(r.doc) << " |\n";
    }

    void function(ITypeInfo* info, UINT index, std::vector<Row>& rows) {
        FUNCDESC* fd = nullptr;
        if (FAILED(info->GetFuncDesc(index, &fd))) throw std::runtime_error("GetFuncDesc failed");
        // Rows stay in the order in which their ids first appear. The push_back below may move the
        // vector's storage, so the iterator is taken again and the reference to the row is formed
        // after it.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == fd->memid; });
        bool first = it == rows.end();
        if (first) {
            Doc d = documentation(info, fd->memid);
            rows.push_back(Row{fd->memid, d.name, "", "", "", d.doc});
            it = rows.end() - 1;
        }
        Row& row = *it;
        // A property with both accessors ends up as "get, put".
        row.kinds += (row.kinds.empty() ? "" : ", ") + std::string(kindName(fd->invkind));

        // Entry 0 is the member's own name; parameter k has its name at k + 1.
        BSTR names[64] = {};
        UINT count = 0;
        info->GetNames(fd->memid, names, 64, &count);
        std::vector<std::string> params;
        std::string result;
        bool put = fd->invkind == INVOKE_PROPERTYPUT || fd->invkind == INVOKE_PROPERTYPUTREF;
        for (SHORT k = 0; k < fd->cParams; ++k) {
            const ELEMDESC& e = fd->lprgelemdescParam[k];
            USHORT f = e.paramdesc.wParamFlags;
            // A result, or a property's value, as the type the caller gets or gives.
            if ((f & PARAMFLAG_FRETVAL) || (put && k + 1 == fd->cParams)) {
                // A return value is declared as a pointer to where it is stored, so one pointer
                // level is removed to show what the caller receives. For a put, the last parameter
                // is the new value: an indexed put with index and value lists the index under
                // parameters and the value under result.
                const TYPEDESC& t = (f & PARAMFLAG_FRETVAL) && e.tdesc.vt == VT_PTR ? *e.tdesc.lptdesc : e.tdesc;
                result = code(typeName(info, t));
                continue;
            }
            // Names are shown for the first function of an id; a later accessor, or a parameter
            // without a name, falls back to the type alone.
            std::string name = first && static_cast<UINT>(k + 1) < count && names[k + 1] ? utf8(names[k + 1]) : "";
            std::string type = code(typeName(info, e.tdesc));
            params.push_back((name.empty() ? type : code(name) + ": " + type) + " (" + flagList(f, e.paramdesc) + ")");
        }
        for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
        // A cParamsOpt of -1 marks a variable argument list, carried by the last parameter.
        if (fd->cParamsOpt == -1 && !params.empty()) params.back() += ", any number of values";
        // HRESULT is the call's status and void is nothing, so neither counts as a result. Another
        // return type replaces what the parameters gave.
        if (fd->elemdescFunc.tdesc.vt != VT_HRESULT && fd->elemdescFunc.tdesc.vt != VT_VOID)
            result = code(typeName(info, fd->elemdescFunc.tdesc));
        // A property's accessors differ only in direction: the first one met describes the row.
        if (row.params.empty()) {
            for (size_t i = 0; i < params.size(); ++i) row.params += (i ? "; " : "") + params[i];
        }
        // The first accessor that yields a result type sets the cell; later ones leave it.
        if (row.result.empty()) row.result = result;
        // Released last, because the parameter and return descriptions read above live inside it.
        info->ReleaseFuncDesc(fd);
    }

    void enumeration(ITypeInfo* info, const TYPEATTR* a, const std::string& name) {
        out_ << "\n### Enumeration `" << name << "`\n\n" << doc_ << "| Constant | Value | Description |\n|---|---|---|\n";
        for (UINT i = 0; i < a->cVars; ++i) {
            VARDESC* vd = nullptr;
            if (FAILED(info->GetVarDesc(i, &vd))) throw std::runtime_error("GetVarDesc failed");
            Doc d = documentation(info, vd->memid);
            // A constant without a stored value shows a question mark.
            out_ << "| " << code(d.name) << " | " << (vd->lpvarValue ? literal(*vd->lpvarValue) : "?") << " | "
                 << cell(d.doc) << " |\n";
            info->ReleaseVarDesc(vd);
        }
    }

    // Not reference counted here; see the class comment.
    ITypeLib* lib_;
    std::ostringstream out_;
    std::string doc_;  // the current type's help string, as a paragraph
};

}  // namespace

std::string markdownReference(ITypeLib* lib) { return Writer(lib).run(); }

}  // namespace tlbdump
