// The generated shims on natural C++ classes: early-bound calls through the vtable (from C++ and
// from C), errors as HRESULT plus error info, the apartment rule, and late binding through the
// IDispatch the shims answer from the embedded type library.
#include <gtest/gtest.h>

#include <thread>

#include "autort/errorinfo.h"
#include "tests/runtime/typelib/widget_impl.hpp"

extern "C" {
// These take the same object pointer as the C++ tests but are called with C linkage, so a slot or
// parameter that the C header lays out differently shows up as a wrong result.
HRESULT c_get_name(_Widget* w, BSTR* out);
HRESULT c_exec(_Widget* w, BSTR* sql, VARIANT_BOOL* ok);
HRESULT c_swap(_Widget* w, VARIANT* v, VARIANT_BOOL* b, SHORT* s, Colors* c, IUnknown** o);
HRESULT c_type_info_count(_Widget* w, UINT* count);
ULONG c_release(_Widget* w);
const IID* c_widget_iid(void);
const CLSID* c_widget_clsid(void);
int c_blue(void);
}

namespace {

struct ErrorInfoSeen {
    GUID guid{};
    std::string source, description;
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call in a row
// yields empty fields. The two strings belong to the caller and are freed once they have been
// copied out.
ErrorInfoSeen takeErrorInfo() {
    ErrorInfoSeen seen;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return seen;
    BSTR s = nullptr, d = nullptr;
    info->GetGUID(&seen.guid);
    info->GetSource(&s);
    info->GetDescription(&d);
    seen.source = rt::toUtf8(rt::fromBstr(s));
    seen.description = rt::toUtf8(rt::fromBstr(d));
    SysFreeString(s);
    SysFreeString(d);
    info->Release();
    return seen;
}

// The fixture drives one object from two sides: w is the COM pointer the calls go through, impl
// gives direct access to the C++ members behind it. w holds no reference of its own and is valid
// only while impl lives; it must be declared after impl, since members are initialised in that
// order.
class Shims : public ::testing::Test {
protected:
    rt::ComPtr<Widget> impl = rt::make<Widget>();
    _Widget* w = impl.get();
};

TEST_F(Shims, EarlyBoundPropertiesAndMethodsReachTheNaturalMembers) {
    rt::Bstr name;
    ASSERT_EQ(w->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.str(), u"first");
    rt::Bstr next(u"second");
    ASSERT_EQ(w->put_Name(next.get()), S_OK);
    EXPECT_EQ(impl->name, u"second");

    rt::Bstr sql(u"select 1");
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Exec may free the string and put another in its place, so the wrapper gives up ownership for
    // the call and then adopts whatever pointer came back. Had it kept the old pointer, it could
    // free a string that is already gone.
    BSTR raw = sql.detach();
    ASSERT_EQ(w->Exec(&raw, &ok), S_OK);
    sql = rt::Bstr::attach(raw);
    EXPECT_EQ(sql.str(), u"select 1 -- done");  // by reference: the caller's string changed
    EXPECT_EQ(ok, VARIANT_TRUE);

    ASSERT_EQ(w->put_Size(7), S_OK);
    SHORT size = 0;
    ASSERT_EQ(w->get_Size(&size), S_OK);
    EXPECT_EQ(size, 7);

    // Connect records the incoming id before it adds 100, so 5 must arrive as lastId and 105 must
    // come back.
    LONG id = 5;
    ok = VARIANT_FALSE;
    ASSERT_EQ(w->Connect(&id, &ok), S_OK);
    EXPECT_EQ(impl->lastId, 5);
    EXPECT_EQ(id, 105);

    // The widget starts as Green, so a variable preset to Red shows that the getter really wrote
    // to it.
    Colors color = Red;
    ASSERT_EQ(w->get_Color(&color), S_OK);
    EXPECT_EQ(color, Green);
    ASSERT_EQ(w->put_Color(Blue), S_OK);
    EXPECT_EQ(impl->color, Blue);

    double ratio = 0;
    ASSERT_EQ(w->get_Ratio(&ratio), S_OK);
    EXPECT_EQ(ratio, 0.5);
}

TEST_F(Shims, ArraysAndObjects) {
    rt::SafeArray args = rt::SafeArray::ofVariants({rt::Variant(1), rt::Variant(u"two")});
    // Open takes the address of an array pointer, so it gets a local copy of the pointer while
    // args goes on owning the array.
    SAFEARRAY* psa = args.get();
    _Widget* opened = nullptr;
    ASSERT_EQ(w->Open(rt::Bstr(u"q").get(), &psa, &opened), S_OK);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(impl->lastSql, u"q");
    ASSERT_EQ(impl->lastParams.size(), 2u);
    EXPECT_EQ(impl->lastParams[1].toString(), u"two");

    // putref and get of an interface property; the result is the declared interface.
    ASSERT_EQ(w->putref_oParent(opened), S_OK);
    // The getter returns a reference that the caller owns, hence the Release below even though the
    // pointer equals opened.
    _Widget* parent = nullptr;
    ASSERT_EQ(w->get_oParent(&parent), S_OK);
    EXPECT_EQ(parent, opened);
    parent->Release();
    // Setting null drops the stored parent, and the getter then has to overwrite the old pointer
    // left in the variable with null.
    ASSERT_EQ(w->putref_oParent(nullptr), S_OK);
    ASSERT_EQ(w->get_oParent(&parent), S_OK);
    EXPECT_EQ(parent, nullptr);
    opened->Release();

    // A natural ComPtr<Bag> becomes the standard library's Collection interface.
    Collection* items = nullptr;
    ASSERT_EQ(w->get_Items(&items), S_OK);
    ASSERT_NE(items, nullptr);
    // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation spells an argument that was left out. A
    // call through the vtable has to pass all four arguments, so the last three carry this marker.
    VARIANT missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    ASSERT_EQ(items->Add(rt::Variant(u"x"), missing, missing, missing), S_OK);
    LONG count = 0;
    ASSERT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    items->Release();

    IDispatch* target = nullptr;
    // Target returns a bare this, and the caller still receives a counted reference: without it,
    // the Release below would take away the one that impl holds.
    ASSERT_EQ(w->get_Target(&target), S_OK);
    EXPECT_EQ(target, static_cast<IDispatch*>(w));
    target->Release();
}

TEST_F(Shims, InOutParametersOfEveryKindAreWrittenBack) {
    rt::Variant v(42);
    VARIANT_BOOL b = VARIANT_FALSE;
    SHORT s = 21;
    Colors c = Red;
    // Going through rt::Object selects one IUnknown base for the conversion. detach passes the new
    // widget's only reference to o, so whoever replaces o has to release it.
    IUnknown* o = static_cast<rt::Object*>(rt::make<Widget>().detach());
    ASSERT_EQ(w->Swap(&v, &b, &s, &c, &o), S_OK);
    EXPECT_EQ(v.type(), VT_BSTR);
    EXPECT_EQ(v.toString(), u"swapped");
    EXPECT_EQ(b, VARIANT_TRUE);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(c, Blue);
    EXPECT_EQ(o, nullptr);  // the old reference was released (the sanitizer run sees a leak otherwise)
}

// A member that fails after changing its by-reference arguments has changed the caller's
// variables all the same, whatever their kind.
TEST_F(Shims, InOutParametersAreWrittenBackWhenTheMemberFails) {
    // With this flag set, Swap throws only after it has assigned all five arguments, so each
    // expectation below is about a value written before the failure.
    impl->failSwap = true;
    rt::Variant v(42);
    VARIANT_BOOL b = VARIANT_FALSE;
    SHORT s = 21;
    Colors c = Red;
    IUnknown* o = static_cast<rt::Object*>(rt::make<Widget>().detach());
    EXPECT_EQ(w->Swap(&v, &b, &s, &c, &o), E_FAIL);
    EXPECT_EQ(takeErrorInfo().description, "swapped, then failed");
    EXPECT_EQ(v.type(), VT_BSTR);
    EXPECT_EQ(v.toString(), u"swapped");
    EXPECT_EQ(b, VARIANT_TRUE);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(c, Blue);
    EXPECT_EQ(o, nullptr);


    // The two kinds of output part ways when a call fails: the by-reference string keeps the
    // member's change, while the return value, preset to VARIANT_TRUE here, must come back
    // cleared.
    impl->failExec = true;
    BSTR sql = SysAllocString(u"select 1");
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(w->Exec(&sql, &ok), E_FAIL);
    EXPECT_EQ(rt::fromBstr(sql), u"select 1 -- done");
    EXPECT_EQ(ok, VARIANT_FALSE);
    SysFreeString(sql);
}

TEST_F(Shims, OutParametersAreCheckedAndCleared) {
    EXPECT_EQ(w->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(w->Exec(nullptr, nullptr), E_POINTER);
    SAFEARRAY* none = nullptr;
    // A null query is accepted as an empty string and a null array pointer as no values; it is the
    // missing place for the result that gives E_POINTER.
    EXPECT_EQ(w->Open(nullptr, &none, nullptr), E_POINTER);
    impl->failName = true;
    // The shim has to clear an output before it reports failure, because a caller may free the
    // variable whatever the result was. Here that would mean freeing address 1.
    BSTR name = reinterpret_cast<BSTR>(0x1);  // garbage a caller left there
    EXPECT_EQ(w->get_Name(&name), E_FAIL);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(takeErrorInfo().description, "no name today");
}

TEST_F(Shims, ErrorsBecomeTheirHResultAndErrorInfo) {
    // A small number is combined with 0x800A0000, so 5 becomes 0x800A0005, while a number that
    // already is a failure HRESULT passes unchanged. An empty source is replaced by the class's
    // own name. Number 7 makes the widget throw std::bad_alloc, which maps to E_OUTOFMEMORY; its
    // null description means that the error details are not compared.
    struct Case {
        LONG number;
        const char16_t* source;
        HRESULT hr;
        const char* expectSource;
        const char* description;
    };
    const Case cases[] = {
        {5, u"", static_cast<HRESULT>(0x800A0005), "Widgets.Widget", "It failed"},
        {static_cast<LONG>(0x80040009), u"Mine", static_cast<HRESULT>(0x80040009), "Mine", "It failed"},
        {7, u"", E_OUTOFMEMORY, "Widgets.Widget", nullptr},
    };
    for (const Case& c : cases) {
        HRESULT hr = w->Fail(c.number, rt::Bstr(c.source).get());
        EXPECT_EQ(hr, c.hr) << c.number;
        // Taken before the skip below, so that an error object left by one case cannot be read as
        // the result of the next.
        ErrorInfoSeen seen = takeErrorInfo();
        if (!c.description) continue;
        EXPECT_TRUE(seen.guid == IID__Widget);
        EXPECT_EQ(seen.source, c.expectSource);
        EXPECT_EQ(seen.description, c.description);
    }
    rt::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(w->QueryInterface(IID_ISupportErrorInfo, support.putVoid()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__Widget), S_OK);
}

// The widget belongs to the thread that built the fixture. The join must come before the checks,
// since the second thread writes the captured results without any locking.
TEST_F(Shims, ACallFromAnotherThreadIsRefusedAndChangesNothing) {
    HRESULT put = S_OK, get = S_OK, invoke = S_OK;
    // Preset to garbage to show that the output is cleared even when the call is turned away
    // before it reaches the member.
    BSTR name = reinterpret_cast<BSTR>(0x1);
    std::thread([&] {
        put = w->put_Name(rt::Bstr(u"other").get());
        get = w->get_Name(&name);
        DISPPARAMS none{};
        invoke = w->Invoke(0x68030000, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr);
    }).join();
    EXPECT_EQ(put, RPC_E_WRONG_THREAD);
    EXPECT_EQ(get, RPC_E_WRONG_THREAD);
    EXPECT_EQ(invoke, RPC_E_WRONG_THREAD);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(impl->name, u"first");
}

TEST_F(Shims, QueryInterfaceAnswersTheInterfaceItsBasesAndIDispatch) {
    struct Case {
        const IID* iid;
        bool answered;
    };
    const Case cases[] = {{&IID__Widget, true},      {&IID_IDispatch, true},   {&IID_IUnknown, true},
                          {&IID_ISupportErrorInfo, true}, {&IID_Collection, false}, {&DIID___Widget, false}};
    for (const Case& c : cases) {
        // An unsupported interface must leave p null; a supported one comes with a reference,
        // which is released right after the check.
        void* p = nullptr;
        HRESULT hr = w->QueryInterface(*c.iid, &p);
        EXPECT_EQ(hr, c.answered ? S_OK : E_NOINTERFACE);
        if (p) static_cast<IUnknown*>(p)->Release();
    }
    IDispatch* d = nullptr;
    ASSERT_EQ(w->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    EXPECT_EQ(static_cast<void*>(d), static_cast<void*>(w));  // one vtable serves both
    d->Release();
}

TEST_F(Shims, TheCHeaderDescribesTheSameVtable) {
    EXPECT_TRUE(*c_widget_iid() == IID__Widget);
    EXPECT_TRUE(*c_widget_clsid() == CLSID_Widget);
    // An enum constant crosses the language border as a plain int, so this compares its value in
    // the C header with the one in the C++ header.
    EXPECT_EQ(c_blue(), Blue);
    BSTR name = nullptr;
    ASSERT_EQ(c_get_name(w, &name), S_OK);
    EXPECT_EQ(rt::fromBstr(name), u"first");
    SysFreeString(name);
    BSTR sql = SysAllocString(u"x");
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(c_exec(w, &sql, &ok), S_OK);
    EXPECT_EQ(rt::fromBstr(sql), u"x -- done");
    SysFreeString(sql);
    rt::Variant v;
    VARIANT_BOOL b = 0;
    SHORT s = 1;
    Colors c = Red;
    // Null is a valid object to pass in: there is nothing to release, and Swap leaves it null.
    IUnknown* o = nullptr;
    ASSERT_EQ(c_swap(w, &v, &b, &s, &c, &o), S_OK);
    EXPECT_EQ(s, 2);
    UINT count = 0;
    ASSERT_EQ(c_type_info_count(w, &count), S_OK);
    EXPECT_EQ(count, 1u);
    // The reference added here is the one c_release gives back, so the count goes from 1 to 2 and
    // returns to 1, which is impl's.
    w->AddRef();
    EXPECT_EQ(c_release(w), 1u);
}

// Late binding: IDispatch from the embedded type library, through the runtime's dispatch engine.
class LateBound : public Shims {
protected:
    // Plays the part of a script engine: it looks the member's name up, packs the arguments and
    // calls Invoke with the id it found. args is given in source order. namedPut must be set for a
    // property assignment, and a null result means that the caller does not want the value.
    HRESULT invoke(const char16_t* member, WORD flags, std::vector<rt::Variant> args, rt::Variant* result,
                   EXCEPINFO* excep = nullptr, bool namedPut = false) {
        LPOLESTR name = const_cast<LPOLESTR>(member);
        DISPID id = 0;
        // A name that cannot be resolved ends the call here, so the caller sees the lookup's own
        // error and Invoke is not reached.
        if (HRESULT hr = w->GetIDsOfNames(IID_NULL, &name, 1, 0, &id); FAILED(hr)) return hr;
        // DISPPARAMS lists arguments last first, so (q, 1, 2.5, x) is sent as (x, 2.5, 1, q). The
        // copies are only lent to the call: args stays alive until it returns and keeps ownership
        // of the strings and objects.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // An assignment passes its new value as a named argument with the id DISPID_PROPERTYPUT;
        // that is how IDispatch tells the value from any index arguments.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), namedPut ? &put : nullptr, static_cast<UINT>(reversed.size()),
                          namedPut ? 1u : 0u};
        UINT argErr = 0;
        return w->Invoke(id, IID_NULL, 0, flags, &params, result ? result->put() : nullptr, excep, &argErr);
    }
};

TEST_F(LateBound, TypeInfoIsTheDispatchView) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(w->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    // The interface is dual, and the description handed out is its dispatch half, although it
    // carries the same GUID as the vtable interface.
    EXPECT_EQ(a->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(a->guid == IID__Widget);
    info->ReleaseTypeAttr(a);
    info->Release();
    // There is a single type info, so index 0 is the only valid one.
    EXPECT_EQ(w->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
}

TEST_F(LateBound, CallsReachTheSameNaturalMembers) {
    rt::Variant result;
    // The name is asked for in capitals here and in small letters below; both must find the same
    // member, since lookup ignores case.
    ASSERT_EQ(invoke(u"NAME", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.toString(), u"first");
    ASSERT_EQ(invoke(u"name", DISPATCH_PROPERTYPUT, {rt::Variant(u"late")}, nullptr, nullptr, true), S_OK);
    EXPECT_EQ(impl->name, u"late");
    // The vararg member: no values, then three.
    ASSERT_EQ(invoke(u"Open", DISPATCH_METHOD, {rt::Variant(u"q")}, &result), S_OK);
    // With only the query given, the member still receives an array argument, which reads as no
    // values.
    EXPECT_TRUE(impl->lastParams.empty());
    ASSERT_EQ(invoke(u"Open", DISPATCH_METHOD, {rt::Variant(u"q"), rt::Variant(1), rt::Variant(2.5), rt::Variant(u"x")},
                     &result),
              S_OK);
    ASSERT_EQ(impl->lastParams.size(), 3u);
    EXPECT_EQ(impl->lastParams[2].toString(), u"x");
    // The optional by-reference parameter with its default.
    ASSERT_EQ(invoke(u"Connect", DISPATCH_METHOD, {}, &result), S_OK);
    // lastId starts at -1, so 0 shows that the call arrived and brought the declared default with
    // it.
    EXPECT_EQ(impl->lastId, 0);
    // Defaults of typed optional parameters.
    ASSERT_EQ(invoke(u"Add", DISPATCH_METHOD, {rt::Variant(1)}, nullptr), S_OK);
    // Only the item was passed. The typed tag and scale arrive as their declared defaults, while
    // the key, a VARIANT without one, arrives marked as missing.
    EXPECT_EQ(impl->lastTag, u"k");
    EXPECT_EQ(impl->lastScale, 2.5);
    EXPECT_TRUE(impl->added[1].isMissing());
    // The default member.
    DISPPARAMS none{};
    // DISPID_VALUE needs no name lookup, so this goes straight to Invoke. The 0.5 is what Ratio
    // returns.
    ASSERT_EQ(w->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(result.toDouble(), 0.5);
    EXPECT_EQ(invoke(u"Nothing", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);
}

// IUnknown's and IDispatch's own members are restricted: a member id never reaches them.
TEST_F(LateBound, RestrictedMembersCannotBeInvoked) {
    // There is no call that only reads a reference count, so this adds a reference and reports
    // what Release says is left.
    auto refs = [&] {
        impl->AddRef();
        return impl->Release();
    };
    const ULONG before = refs();
    // Three ids for IUnknown's methods and four for IDispatch's. If AddRef or Release could be
    // reached by id, the count would drift and the object could be freed under its owner, which is
    // why the count is compared again after the loop.
    for (DISPID member : {0x60000000, 0x60000001, 0x60000002, 0x60010000, 0x60010001, 0x60010002, 0x60010003}) {
        for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
            DISPPARAMS none{};
            rt::Variant result;
            EXPECT_EQ(w->Invoke(member, IID_NULL, 0, flags, &none, result.put(), nullptr, nullptr), DISP_E_MEMBERNOTFOUND)
                << std::hex << member;
        }
    }
    EXPECT_EQ(refs(), before);
}

// An enum parameter is 32-bit in the ABI: values that no constant names pass unchanged, both ways.
TEST_F(LateBound, EnumParametersTakeEvery32BitValue) {
    // Each value goes in late bound and is read back early bound, then the reverse. Flipping the
    // lowest bit makes the second trip carry a different number, for example 54 then 55, or -10
    // then -9, so a stale value cannot pass.
    for (int32_t value : {54, -10, INT32_MIN, INT32_MAX}) {
        ASSERT_EQ(invoke(u"Color", DISPATCH_PROPERTYPUT, {rt::Variant(value)}, nullptr, nullptr, true), S_OK) << value;
        EXPECT_EQ(static_cast<int32_t>(impl->color), value);
        Colors early = Red;
        ASSERT_EQ(w->get_Color(&early), S_OK);
        EXPECT_EQ(static_cast<int32_t>(early), value);
        ASSERT_EQ(w->put_Color(static_cast<Colors>(value ^ 1)), S_OK);
        rt::Variant result;
        ASSERT_EQ(invoke(u"Color", DISPATCH_PROPERTYGET, {}, &result), S_OK);
        EXPECT_EQ(result.toInt32(), value ^ 1);
    }
}

TEST_F(LateBound, ErrorsArriveAsExceptionInfo) {
    // Zeroed first, so that any string the call leaves unset is null and can still be given to
    // SysFreeString. The caller owns the strings that were filled in.
    EXCEPINFO excep{};
    ASSERT_EQ(invoke(u"Fail", DISPATCH_METHOD, {rt::Variant(9), rt::Variant(u"")}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, static_cast<SCODE>(0x800A0009));
    EXPECT_EQ(rt::fromBstr(excep.bstrSource), u"Widgets.Widget");
    EXPECT_EQ(rt::fromBstr(excep.bstrDescription), u"It failed");
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

}  // namespace
