/*
 * Turns parsed IDL members into type library records: methods and accessors become Func,
 * dispinterface properties become Var. Types are resolved through types_ into indexes of interned
 * descriptions, and problems go to diag_ while building carries on, so one run can report several
 * errors. A Func leaves building without its member id; the id pass sets it later and needs the
 * entry's functions and the parsed methods in the same order. The Automation check likewise needs
 * a Func together with the declaration it was built from.
 */
#include "member_building.hpp"

#include <cmath>
#include <map>

namespace idlc {
using namespace rt::tlb;

// Works in stages: attributes into flags, each parameter with its own checks, then the rules that
// need the whole list. An error does not end it, so a faulty declaration still yields a Func and
// only the diagnostics tell the difference.
Func MemberBuilder::member(const MethodDecl& m, const std::string& owner, bool dispatchOnly) {
    attrs_.check(m.attrs, attrs::kMember, "member " + m.name);
    Func f;
    f.name = m.name;
    f.doc = attrs_.stringAttr(m.attrs, "helpstring");
    f.helpContext = static_cast<uint32_t>(attrs_.integerAttr(m.attrs, "helpcontext", 0));
    f.funckind = dispatchOnly ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    // Each accessor attribute overwrites invkind, so with two of them the last one tested wins;
    // the count exists to report the conflict.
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
    f.returnType = types_.typeDesc(m.result, where).value_or(kNone);

    // Stays true from the first optional parameter on, so later ones must be optional too, except
    // a [retval]. After an optional VARIANT, an [out, retval] long* is accepted but a plain [in]
    // long is reported.
    bool sawOptional = false;
    for (size_t k = 0; k < m.params.size(); ++k) {
        const ParamDecl& pd = m.params[k];
        attrs_.check(pd.attrs, attrs::kParameter,
                     "parameter " + (pd.name.empty() ? std::to_string(k + 1) : pd.name) + " of " + where);
        Param p;
        p.name = pd.name;
        // The word "parameter" in this text matters: typeDesc searches for it to refuse a plain
        // void, which is fine as a result type.
        auto type = types_.typeDesc(pd.type, "parameter of " + where);
        p.type = type.value_or(kNone);
        if (pd.attrs.has("in")) p.flags |= PARAMFLAG_FIN;
        if (pd.attrs.has("out")) p.flags |= PARAMFLAG_FOUT;
        if (pd.attrs.has("retval")) p.flags |= PARAMFLAG_FRETVAL;
        // With neither direction given, a parameter is [in]. A lone [retval] therefore becomes
        // [in] and fails the [retval] check below, which wants [out].
        if (!(p.flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT))) p.flags |= PARAMFLAG_FIN;
        if (pd.attrs.has("optional")) p.flags |= PARAMFLAG_FOPT;
        std::string pname = "parameter " + (pd.name.empty() ? std::to_string(k + 1) : "'" + pd.name + "'");
        // The conversion depends on the parameter's type, so it is skipped when that did not
        // resolve; typeDesc has already reported why. A default makes the parameter optional even
        // without [optional].
        if (const Attr* dv = pd.attrs.find("defaultvalue"); dv && dv->args.size() == 1 && type) {
            p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
            p.defaultValue = defaultValue(dv->args[0], p.type, dv->loc);
            // After a failed conversion there is no value to store, but the parameter still counts
            // as optional for the ones that follow.
            if (!p.defaultValue) p.flags &= static_cast<uint16_t>(~PARAMFLAG_FHASDEFAULT);
        }
        if (type) {
            // typeDesc folds the star of IDispatch* into VT_DISPATCH, so an [out] dispatch pointer
            // has to be written IDispatch** to be a VT_PTR here.
            if ((p.flags & PARAMFLAG_FOUT) && types_.desc(p.type).vt != VT_PTR)
                diag_.error(pd.loc, pname + " of " + where + " is [out] and must be a pointer");
            if ((p.flags & PARAMFLAG_FRETVAL) && (!(p.flags & PARAMFLAG_FOUT) || k + 1 != m.params.size()))
                diag_.error(pd.loc, pname + " of " + where + ": [retval] must be the last parameter and [out]");
            // A VARIANT can itself carry the "argument missing" mark; other types cannot, so they
            // need a default. Looking through pointee accepts VARIANT* as well.
            if ((p.flags & PARAMFLAG_FOPT) && !(p.flags & PARAMFLAG_FHASDEFAULT) &&
                !types_.isVariant(types_.pointee(p.type)))
                diag_.error(pd.loc, pname + " of " + where +
                                        " is optional without a defaultvalue, which only a VARIANT can be");
        }
        bool optional = (p.flags & PARAMFLAG_FOPT) != 0;
        if (optional) sawOptional = true;
        else if (sawOptional && !(p.flags & PARAMFLAG_FRETVAL))
            diag_.error(pd.loc, pname + " of " + where + " follows an optional parameter and must be optional too");
        f.params.push_back(std::move(p));
    }

    size_t visible = f.params.size();  // parameters a caller passes (no retval)
    if (visible > 0 && (f.params.back().flags & PARAMFLAG_FRETVAL)) --visible;
    // Equal counts mean the last parameter is no [retval]. Dispatch-only members are exempt, since
    // they can give the value as their result.
    if (f.invkind == INVOKE_PROPERTYGET && !dispatchOnly && (visible == f.params.size()))
        diag_.error(m.loc, "propget member " + m.name + " of " + owner + " needs an [out, retval] last parameter");
    if ((f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF)) {
        // The test for zero must come before the index, which would otherwise wrap below the first
        // element.
        if (visible != f.params.size() || visible == 0 || (f.params[visible - 1].flags & PARAMFLAG_FOUT))
            diag_.error(m.loc, "property put " + m.name + " of " + owner + " needs an [in] value as its last parameter and no retval");
    }
    int16_t optional = 0;
    // Optional parameters with a default are left out of the count: an optional VARIANT followed
    // by a long with defaultvalue(1) gives 1, not 2.
    for (size_t k = 0; k < visible; ++k)
        if ((f.params[k].flags & PARAMFLAG_FOPT) && !(f.params[k].flags & PARAMFLAG_FHASDEFAULT)) ++optional;
    f.optCount = optional;
    if (m.attrs.has("vararg")) {
        if (visible == 0 || !types_.isVariantArray(types_.pointee(f.params[visible - 1].type)) ||
            (f.params[visible - 1].flags & PARAMFLAG_FOPT))
            diag_.error(m.loc, "vararg member " + m.name + " of " + owner +
                                   " needs SAFEARRAY(VARIANT) or SAFEARRAY(VARIANT)* as its last parameter");
        else if (optional > 0)
            diag_.error(m.loc, "vararg member " + m.name + " of " + owner + " cannot also have optional parameters");
        // In Automation, -1 in place of the optional count marks a function with a variable
        // argument list.
        f.optCount = -1;
    }
    return f;
}

// Converts by the type behind one pointer level, so a long* parameter takes the same default as a
// long. The literal's kind is checked first, then its range; either failure is reported and gives
// nullopt.
std::optional<Value> MemberBuilder::defaultValue(const AttrArg& arg, uint32_t paramType, const Loc& loc) {
    uint32_t t = types_.pointee(paramType);
    VARTYPE vt = types_.desc(t).vt;
    // An enum's description is a user-defined type, which the switch would refuse, so its default
    // is handled as a 32-bit integer.
    if (types_.isEnum(t)) vt = VT_I4;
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
        // Automation's true is -1 (all bits set), so defaultvalue(1) is stored as -1.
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
        // CURRENCY is a 64-bit integer scaled by 10,000: 1.25 is stored as 12500, and the integer
        // 3 as 30000.
        v.i = arg.kind == AttrArg::Real ? std::llround(arg.real * 10000) : arg.integer * 10000;
        break;
    case VT_BSTR:
        if (arg.kind != AttrArg::String) return bad("needs a string");
        v.vt = VT_BSTR;
        v.s = arg.text;
        break;
    case VT_VARIANT:
        // A VARIANT imposes no type, so the literal picks it: 2.5 becomes VT_R8 and 7 becomes
        // VT_I4. Integers beyond 32 bits are refused, not widened.
        if (arg.kind == AttrArg::String) v.vt = VT_BSTR, v.s = arg.text;
        else if (arg.kind == AttrArg::Real) v.vt = VT_R8, v.d = arg.real;
        else if (arg.kind == AttrArg::Integer && arg.integer >= INT32_MIN && arg.integer <= INT32_MAX)
            v.vt = VT_I4, v.i = arg.integer;
        else return bad("value does not fit a VARIANT's 32-bit integer");
        break;
    default:
        return bad("is not supported for this parameter type");
    }
    static const std::pair<VARTYPE, std::pair<int64_t, int64_t>> ranges[] = {
        {VT_I1, {INT8_MIN, INT8_MAX}},   {VT_UI1, {0, UINT8_MAX}},       {VT_I2, {INT16_MIN, INT16_MAX}},
        {VT_UI2, {0, UINT16_MAX}},       {VT_I4, {INT32_MIN, INT32_MAX}}, {VT_INT, {INT32_MIN, INT32_MAX}},
        {VT_UI4, {0, UINT32_MAX}},       {VT_UINT, {0, UINT32_MAX}},     {VT_ERROR, {INT32_MIN, INT32_MAX}}};
    // Tests the stored value, so 300 for an unsigned char fails against 255. Kinds missing from
    // the table, such as VT_I8, get no range test.
    for (const auto& [kind, range] : ranges)
        if (v.vt == kind && (v.i < range.first || v.i > range.second)) return bad("is out of range for the parameter's type");
    return v;
}

Var MemberBuilder::property(const PropertyDecl& p, const std::string& owner) {
    attrs_.check(p.attrs, attrs::kProperty, "property " + p.name);
    Var v;
    v.name = p.name;
    v.doc = attrs_.stringAttr(p.attrs, "helpstring");
    v.helpContext = static_cast<uint32_t>(attrs_.integerAttr(p.attrs, "helpcontext", 0));
    v.varkind = VAR_DISPATCH;
    if (p.attrs.has("readonly")) v.flags |= VARFLAG_FREADONLY;
    if (p.attrs.has("hidden")) v.flags |= VARFLAG_FHIDDEN;
    if (p.attrs.has("restricted")) v.flags |= VARFLAG_FRESTRICTED;
    if (p.attrs.has("bindable")) v.flags |= VARFLAG_FBINDABLE;
    if (p.attrs.has("nonbrowsable")) v.flags |= VARFLAG_FNONBROWSABLE;
    v.type = types_.typeDesc(p.type, "property " + p.name + " of " + owner).value_or(kNone);
    // Dispinterface properties are reached by id through Invoke, so none is generated; the 0 used
    // when it is missing only fills the field after the error.
    auto id = attrs_.memberId(p.attrs);
    if (!id) diag_.error(p.loc, "property " + p.name + " of " + owner + " needs an id");
    v.memid = id.value_or(0);
    return v;
}

// Ids are given in declaration order, then every pair of functions is compared. methods[k] must be
// the declaration of t.funcs[k], because attributes and error positions come from the former.
void MemberBuilder::assignIds(TypeEntry& t, const std::vector<MethodDecl>& methods, int depth,
                              const std::string& owner) {
    std::map<std::string, int32_t> byName;
    int next = 0;
    for (size_t k = 0; k < methods.size(); ++k) {
        Func& f = t.funcs[k];
        if (auto id = attrs_.memberId(methods[k].attrs)) {
            f.memid = *id;
        } else if (auto it = byName.find(f.name); it != byName.end() && f.invkind != INVOKE_FUNC) {
            f.memid = it->second;
        } else {
            // At depth 2 the first generated id is 0x60020000 and the next 0x60020001. Explicit
            // ids and ids taken over from an earlier accessor do not advance the counter.
            f.memid = static_cast<int32_t>(0x60000000u | (static_cast<uint32_t>(depth) << 16) |
                                           static_cast<uint32_t>(next++));
        }
        // emplace keeps the first accessor's id, explicit or generated, and later accessors
        // without an id of their own take it.
        if (f.invkind != INVOKE_FUNC) byName.emplace(f.name, f.memid);
    }
    for (size_t a = 0; a < t.funcs.size(); ++a)
        for (size_t b = 0; b < a; ++b) {
            const Func& x = t.funcs[a];
            const Func& y = t.funcs[b];
            bool property = x.invkind != INVOKE_FUNC && y.invkind != INVOKE_FUNC;
            // Sharing an id is legal only between accessors of one property with different kinds:
            // a propget and a propput of Name may both have 5, but two propgets, or Name and
            // Other, may not.
            if (x.memid == y.memid && (x.name != y.name || !property || x.invkind == y.invkind))
                diag_.error(methods[a].loc, "member " + x.name + " of " + owner + " has the id of " + y.name);
            else if (x.name == y.name && (!property || x.invkind == y.invkind))
                diag_.error(methods[a].loc, "member " + x.name + " of " + owner + " is declared twice");
            else if (x.name == y.name && x.memid != y.memid)
                diag_.error(methods[a].loc, "the accessors of property " + x.name + " of " + owner + " have different ids");
        }
}

void MemberBuilder::checkAutomation(const Func& f, const MethodDecl& m, const std::string& owner) {
    if (types_.desc(f.returnType).vt != VT_HRESULT)
        diag_.error(m.loc, "member " + f.name + " of " + owner + " must return HRESULT (Automation interface)");
    // Relies on f having been built from m, so that both parameter lists have the same length and
    // order.
    for (size_t k = 0; k < f.params.size(); ++k) {
        std::string problem = types_.automationProblem(f.params[k].type);
        if (!problem.empty())
            diag_.error(m.params[k].loc, "parameter " + std::to_string(k + 1) + " of member " + f.name + " of " +
                                             owner + ": its type " + problem);
    }
}

}  // namespace idlc
