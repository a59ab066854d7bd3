/*
 * Carries out one described call on an automation object in either of two ways and hands back the
 * same kind of result from both, so that a test can compare them. The late way turns the member
 * into a DISPID and an argument array for Invoke; the early way finds a row in a static table and
 * calls the vtable entry behind it. Both hand enumerators to the same joining helper, which takes
 * over the caller's reference. Failures are turned into a Failure right after the call, from
 * EXCEPINFO on the late path and from the thread's error object on the early one.
 */
#include "tests/automation/bindings.hpp"

#include <cstdio>
#include <functional>

#include "autort/enumvariant.h"
#include "autort/safearray.hpp"
#include "NUVA.h"

namespace nuva::test {

// The kind stands in front of the value, so an I4 holding 1 and an R8 holding 1 give different
// texts, "I4:1" and "R8:1". A kind without a case of its own shows its number: VT_CY gives "vt 6".
std::string describe(const VARIANT& v) {
    char buf[64];
    switch (v.vt) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    // Seventeen significant digits tell any two doubles apart: 0.1 prints as
    // R8:0.10000000000000001, while 1.0 stays R8:1. The return type is std::string, so buf is
    // copied before it goes out of scope.
    case VT_R8: std::snprintf(buf, sizeof buf, "R8:%.17g", v.dblVal); return buf;
    // VARIANT_TRUE is -1, so a callee that answers with a C-style 1 shows up as "Bool:?" and does
    // not pass for True.
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "Bool:True" : v.boolVal == 0 ? "Bool:False" : "Bool:?";
    case VT_BSTR: return "BSTR:" + rt::toUtf8(rt::fromBstr(v.bstrVal));
    case VT_DISPATCH: return v.pdispVal ? "Dispatch" : "Dispatch:null";
    case VT_UNKNOWN: return v.punkVal ? "Unknown" : "Unknown:null";
    case VT_ERROR: std::snprintf(buf, sizeof buf, "Error:%08X", unsigned(v.scode)); return buf;
    default: std::snprintf(buf, sizeof buf, "vt %u", unsigned(v.vt)); return buf;
    }
}

namespace {

// The items of an enumerator, as texts joined by '|' (an object item by its default value).
std::string joinItems(IEnumVARIANT* items) {
    std::string joined;
    for (;;) {
        rt::Variant item;
        ULONG fetched = 0;
        // S_FALSE marks the end of the sequence, and a failure code ends the walk in the same way;
        // the texts gathered so far are the result.
        if (items->Next(1, item.put(), &fetched) != S_OK || fetched != 1) break;
        rt::Variant text;
        // The text goes into a second variant, so the item keeps its own type and is cleared
        // separately at the end of each round.
        if (FAILED(VariantChangeType(text.put(), &item, 0, VT_BSTR))) return joined + "|<no text>";
        joined += (joined.empty() ? "" : "|") + rt::toUtf8(rt::fromBstr(text.bstrVal));
    }
    return joined;
}

// On success the enumerator's reference passes to this function. With a failed hr the pointer is
// not touched, so callers may pass null together with an error.
Outcome joined(HRESULT hr, IUnknown* enumerator) {
    Outcome out;
    out.failure.number = hr;
    if (FAILED(hr)) return out;
    // Attached before the interface query, so the reference is released on the E_NOINTERFACE path
    // too.
    rt::ComPtr<IUnknown> hold = rt::ComPtr<IUnknown>::attach(enumerator);
    rt::ComPtr<IEnumVARIANT> items = hold.as<IEnumVARIANT>();
    if (!items) {
        out.failure.number = E_NOINTERFACE;
        return out;
    }
    out.value = rt::Variant(rt::fromUtf8(joinItems(items.get())));
    return out;
}

// ---- Late binding: names looked up through IDispatch, arguments last to first. ----

class Late final : public Binding {
public:
    const char* name() const override { return "Late"; }

    // Works in four steps: find the DISPID, lay out the arguments, choose the flags, then Invoke.
    // The argument array borrows from args, which must stay alive and unmoved until Invoke
    // returns.
    Outcome call(IDispatch* object, const rt::String& member, Access access, const std::vector<rt::Variant*>& args,
                 const std::vector<bool>& byRef) override {
        Outcome out;
        // Access::Value keeps this id and Access::Enumerate replaces it with DISPID_NEWENUM; both
        // are fixed by the automation standard, so neither needs a name lookup and member is
        // ignored.
        DISPID id = DISPID_VALUE;
        if (access == Access::Enumerate) {
            id = DISPID_NEWENUM;
        } else if (access != Access::Value) {
            // GetIDsOfNames takes pointers to writable text, hence the local copy of the const
            // member name.
            rt::String text = member;
            LPOLESTR names[] = {text.data()};
            if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) {
                out.failure.number = hr;
                return out;
            }
        }
        std::vector<VARIANT> argv(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            // DISPPARAMS wants the last argument first: of three arguments, args[0] lands in
            // argv[2] and args[2] in argv[0].
            VARIANT& slot = argv[args.size() - 1 - i];
            if (byRef[i]) {
                // A client's typed variable, passed by reference: the callee may change it.
                slot.vt = static_cast<VARTYPE>(VT_BYREF | args[i]->vt);
                // The value members of a VARIANT share one union, so the address of bstrVal is
                // also that of lVal or boolVal. An I4 variable thus becomes VT_BYREF|VT_I4
                // pointing at its own lVal.
                slot.byref = &args[i]->bstrVal;
            } else {
                // A bitwise copy: a plain VARIANT has no destructor, so the strings and objects
                // stay owned by args and are not freed twice.
                slot = *static_cast<VARIANT*>(args[i]);  // borrowed for the call only
            }
        }
        // A property put must name its new value with this DISPID. Named arguments come first in
        // argv, and through the reversed order that is the last element of args, where the new
        // value has to be.
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{argv.data(), nullptr, static_cast<UINT>(argv.size()), 0};
        // Value and Enumerate keep both flags, since a default member or _NewEnum may be declared
        // as a property or as a method.
        WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
        switch (access) {
        case Access::Get: flags = DISPATCH_PROPERTYGET; break;
        case Access::Put: flags = DISPATCH_PROPERTYPUT; break;
        case Access::PutRef: flags = DISPATCH_PROPERTYPUTREF; break;
        case Access::Method: flags = DISPATCH_METHOD; break;
        default: break;
        }
        if (access == Access::Put || access == Access::PutRef) {
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        }
        // Zeroed because failureFromInvoke frees its three strings after every failure, including
        // those where the callee filled in nothing.
        EXCEPINFO excep{};
        UINT argErr = 0;
        rt::Variant result;
        HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, &argErr);
        if (FAILED(hr)) {
            out.failure = failureFromInvoke(hr, excep);
            return out;
        }
        if (access == Access::Enumerate) {
            // detach gives the reference up to joined, which releases it. A call that succeeds
            // without delivering an object is reported as E_POINTER.
            IUnknown* enumerator = result.toObject().detach();
            return joined(enumerator ? S_OK : E_POINTER, enumerator);
        }
        out.value = std::move(result);
        return out;
    }
};

// ---- Early binding: the vtable entries of the ABI header, one row per member used. ----

using Args = std::vector<rt::Variant*>;
using Entry = std::function<HRESULT(IUnknown*, const Args&, rt::Variant&)>;

struct EarlyMember {
    const IID* iid;
    const char16_t* member;  // compared without regard to case; "" for the default member
    Access access;
    Entry entry;
};

template <class I, class F>
Entry on(F f) {
    return [f](IUnknown* object, const Args& a, rt::Variant& result) -> HRESULT {
        rt::ComPtr<I> typed;
        if (HRESULT hr = object->QueryInterface(rt::iidOf<I>(), typed.putVoid()); FAILED(hr)) return hr;
        return f(typed.get(), a, result);
    };
}

// The string is lent, not copied, and the variant's type is not checked: the argument must already
// hold a BSTR. A missing argument throws from at().
BSTR text(const Args& a, size_t i) { return a.at(i)->bstrVal; }

// The helpers read the out-parameter through its address: the call that fills it is their first
// argument, whose evaluation the other arguments' reading must not precede.
HRESULT takeText(HRESULT hr, BSTR* b, rt::Variant& result) {
    // Ownership is taken before hr is looked at, so a string delivered along with a failure is
    // freed as well.
    rt::Bstr owned = rt::Bstr::attach(*b);
    if (SUCCEEDED(hr)) result = rt::Variant(owned.str());
    return hr;
}

HRESULT takeBool(HRESULT hr, VARIANT_BOOL* b, rt::Variant& result) {
    if (SUCCEEDED(hr)) result = rt::Variant(*b != VARIANT_FALSE);
    return hr;
}

template <class I>
HRESULT takeObject(HRESULT hr, I** object, rt::Variant& result) {
    // The out-parameter's reference ends with owned, while the variant holds one of its own, so
    // the object outlives this function inside result.
    rt::ComPtr<I> owned = rt::ComPtr<I>::attach(*object);
    if (SUCCEEDED(hr)) result = rt::Variant(static_cast<IUnknown*>(owned.get()));
    return hr;
}

// The values after the SQL text as the array an early-bound client passes itself.
HRESULT openDataSet(_ODBCConnection* c, const Args& a, rt::Variant& result) {
    std::vector<rt::Variant> values;
    // Element 0 is the SQL text, so arguments {sql, 5, "x"} give an array of two, and the SQL text
    // alone gives an empty one.
    for (size_t i = 1; i < a.size(); ++i) values.push_back(*a[i]);
    rt::SafeArray array = rt::SafeArray::ofVariants(values);
    // The parameter is a SAFEARRAY**, so it needs a pointer variable to point at; array remains
    // the owner and frees the data on return.
    SAFEARRAY* psa = array.get();
    _DataSet* set = nullptr;
    HRESULT hr = c->OpenDataSet(text(a, 0), &psa, &set);
    return takeObject(hr, &set, result);
}

const std::vector<EarlyMember>& earlyMembers() {
    using C = _ODBCConnection;
    using S = _DataSet;
    using K = _DataColumn;
    // Built on the first call and shared afterwards. A member name may appear under several
    // interfaces ("Name" under two, "" under three), so a row is identified by interface, name and
    // access together. A member that a test wants to reach early needs its row here.
    static const std::vector<EarlyMember> members = {
        {&IID__ODBCConnection, u"ConnectionStr", Access::Put,
         on<C>([](C* c, const Args& a, rt::Variant&) { return c->put_ConnectionStr(text(a, 0)); })},
        {&IID__ODBCConnection, u"ConnectionStr", Access::Get,
         on<C>([](C* c, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(c->get_ConnectionStr(&b), &b, r); })},
        {&IID__ODBCConnection, u"Server", Access::Put,
         on<C>([](C* c, const Args& a, rt::Variant&) { return c->put_Server(text(a, 0)); })},
        {&IID__ODBCConnection, u"Server", Access::Get,
         on<C>([](C* c, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(c->get_Server(&b), &b, r); })},
        {&IID__ODBCConnection, u"TimeOut", Access::Put,
         on<C>([](C* c, const Args& a, rt::Variant&) { return c->put_TimeOut(a.at(0)->toInt32()); })},
        {&IID__ODBCConnection, u"TimeOut", Access::Get,
         on<C>([](C* c, const Args&, rt::Variant& r) {
             LONG v = 0;
             HRESULT hr = c->get_TimeOut(&v);
             // The explicit int32_t makes the variant an I4, which describe prints as, for
             // example, "I4:3".
             r = rt::Variant(int32_t(v));
             return hr;
         })},
        {&IID__ODBCConnection, u"DoConnection", Access::Method,
         on<C>([](C* c, const Args& a, rt::Variant& r) {
             // Without an argument the compiler passes the declared default, 0.
             LONG id = a.empty() ? 0 : a[0]->toInt32();
             VARIANT_BOOL ok = 0;
             return takeBool(c->DoConnection(&id, &ok), &ok, r);
         })},
        {&IID__ODBCConnection, u"CloseConnection", Access::Method,
         on<C>([](C* c, const Args&, rt::Variant& r) { VARIANT_BOOL ok = 0; return takeBool(c->CloseConnection(&ok), &ok, r); })},
        {&IID__ODBCConnection, u"ExecDirect", Access::Method,
         on<C>([](C* c, const Args& a, rt::Variant& r) {
             VARIANT_BOOL ok = 0;
             // The address of the client's own string is passed, so a callee that replaces it
             // changes the client's variable.
             return takeBool(c->ExecDirect(&a.at(0)->bstrVal, &ok), &ok, r);
         })},
        {&IID__ODBCConnection, u"OpenDataSet", Access::Method, on<C>(openDataSet)},
        {&IID__ODBCConnection, u"Configure", Access::Method,
         on<C>([](C* c, const Args&, rt::Variant&) { return c->Configure(); })},
        {&IID__ODBCConnection, u"Busy", Access::Get,
         on<C>([](C* c, const Args&, rt::Variant& r) { VARIANT_BOOL b = 0; return takeBool(c->get_Busy(&b), &b, r); })},
        {&IID__ODBCConnection, u"ConectionID", Access::Get,
         on<C>([](C* c, const Args&, rt::Variant& r) {
             LONG id = 0;
             HRESULT hr = c->get_ConectionID(&id);
             r = rt::Variant(int32_t(id));
             return hr;
         })},
        {&IID__ODBCConnection, u"", Access::Value,
         on<C>([](C* c, const Args&, rt::Variant& r) {
             // The default member reads the same getter as ConectionID above, so the two rows must
             // agree.
             LONG id = 0;
             HRESULT hr = c->get_ConectionID(&id);
             r = rt::Variant(int32_t(id));
             return hr;
         })},

        {&IID__DataSet, u"CloseStmt", Access::Method, on<S>([](S* s, const Args&, rt::Variant&) { return s->CloseStmt(); })},
        {&IID__DataSet, u"MoveNext", Access::Method, on<S>([](S* s, const Args&, rt::Variant&) { return s->MoveNext(); })},
        {&IID__DataSet, u"MoveFirst", Access::Method, on<S>([](S* s, const Args&, rt::Variant&) { return s->MoveFirst(); })},
        {&IID__DataSet, u"EOF", Access::Get,
         on<S>([](S* s, const Args&, rt::Variant& r) { VARIANT_BOOL b = 0; return takeBool(s->get_EOF(&b), &b, r); })},
        {&IID__DataSet, u"Columns", Access::Get,
         on<S>([](S* s, const Args&, rt::Variant& r) { Collection* c = nullptr; return takeObject(s->get_Columns(&c), &c, r); })},
        {&IID__DataSet, u"Name", Access::Put, on<S>([](S* s, const Args& a, rt::Variant&) { return s->put_Name(text(a, 0)); })},
        {&IID__DataSet, u"Name", Access::Get,
         on<S>([](S* s, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(s->get_Name(&b), &b, r); })},
        {&IID__DataSet, u"", Access::Value,
         on<S>([](S* s, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(s->get_Name(&b), &b, r); })},

        {&IID__DataColumn, u"Value", Access::Get, on<K>([](K* k, const Args&, rt::Variant& r) { return k->get_Value(r.put()); })},
        {&IID__DataColumn, u"FirstRow", Access::Get,
         on<K>([](K* k, const Args&, rt::Variant& r) { return k->get_FirstRow(r.put()); })},
        {&IID__DataColumn, u"Name", Access::Get,
         on<K>([](K* k, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(k->get_Name(&b), &b, r); })},
        {&IID__DataColumn, u"", Access::Value,
         on<K>([](K* k, const Args&, rt::Variant& r) { BSTR b = nullptr; return takeText(k->get_Name(&b), &b, r); })},
        {&IID__DataColumn, u"ColumnDataType", Access::Get,
         on<K>([](K* k, const Args&, rt::Variant& r) {
             SQLDataTypes t{};
             HRESULT hr = k->get_ColumnDataType(&t);
             r = rt::Variant(int32_t(t));
             return hr;
         })},
        {&IID__DataColumn, u"Length", Access::Get,
         on<K>([](K* k, const Args&, rt::Variant& r) {
             LONG n = 0;
             HRESULT hr = k->get_Length(&n);
             r = rt::Variant(int32_t(n));
             return hr;
         })},
        {&IID__DataColumn, u"oParent", Access::Get,
         on<K>([](K* k, const Args&, rt::Variant& r) { _DataSet* s = nullptr; return takeObject(k->get_oParent(&s), &s, r); })},
        {&IID__DataColumn, u"oParent", Access::PutRef,
         on<K>([](K* k, const Args& a, rt::Variant&) {
             // A null object in the argument gives a null set, and the call is still made with it:
             // that is how a test cuts a column off from its set.
             rt::ComPtr<_DataSet> set = a.at(0)->toObject().as<_DataSet>();
             return k->putref_oParent(set.get());
         })},

        {&IID_Collection, u"Count", Access::Get,
         on<Collection>([](Collection* c, const Args&, rt::Variant& r) {
             LONG n = 0;
             HRESULT hr = c->get_Count(&n);
             r = rt::Variant(int32_t(n));
             return hr;
         })},
        {&IID_Collection, u"Item", Access::Get,
         on<Collection>([](Collection* c, const Args& a, rt::Variant& r) { return c->get_Item(*a.at(0), r.put()); })},
    };
    return members;
}

class Early final : public Binding {
public:
    const char* name() const override { return "Early"; }

    // Takes the first row whose access, name and interface all fit. For a Get of "Name" on a
    // column, the _DataSet row fits by name but its interface query fails, so the search goes on
    // to the _DataColumn row. The byRef marks are not used, because the entry itself fixes how
    // each argument is passed.
    Outcome call(IDispatch* object, const rt::String& member, Access access, const std::vector<rt::Variant*>& args,
                 const std::vector<bool>&) override {
        Outcome out;
        if (access == Access::Enumerate) {
            rt::ComPtr<Collection> items;
            if (HRESULT hr = object->QueryInterface(IID_Collection, items.putVoid()); FAILED(hr)) {
                // A failed interface query reports just its number; error information is read
                // after failures of the member itself.
                out.failure.number = hr;
                return out;
            }
            IUnknown* enumerator = nullptr;
            HRESULT hr = items->get__NewEnum(&enumerator);
            if (FAILED(hr)) {
                out.failure = failureFromErrorInfo(hr, items.get(), IID_Collection);
                return out;
            }
            return joined(hr, enumerator);
        }
        for (const EarlyMember& m : earlyMembers()) {
            // The cheap comparisons come first, so the object is queried just for rows that could
            // apply.
            if (m.access != access || !rt::equalsNoCase(m.member, member)) continue;
            rt::ComPtr<IUnknown> probe;
            if (FAILED(object->QueryInterface(*m.iid, probe.putVoid()))) continue;
            HRESULT hr = m.entry(object, args, out.value);
            // Error information is kept once per thread, so it is read before any other call on
            // the object could replace it.
            if (FAILED(hr)) out.failure = failureFromErrorInfo(hr, object, *m.iid);
            return out;
        }
        // A missing row fails the test but does not stop it, so a gap in the table cannot be
        // mistaken for the object's own E_NOTIMPL.
        ADD_FAILURE() << "no vtable entry for " << rt::toUtf8(member) << " in the early-bound table";
        out.failure.number = E_NOTIMPL;
        return out;
    }
};

}  // namespace

std::unique_ptr<Binding> earlyBinding() { return std::make_unique<Early>(); }
std::unique_ptr<Binding> lateBinding() { return std::make_unique<Late>(); }

}  // namespace nuva::test
