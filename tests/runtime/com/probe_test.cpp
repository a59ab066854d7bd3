// What crosses between apartments, through proxies made from the probe's type library: values of
// every kind both ways, objects marshaled again, calls back into a waiting caller, errors, and
// late binding through the proxy's IDispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "autort/enumvariant.h"
#include "autort/errorinfo.h"
#include "autort/stdole2.h"
#include "autort/typeinfo.h"
#include "tests/runtime/com/marshal_fixture.hpp"
#include "tests/runtime/com/sink.hpp"
#include "tests/runtime/com/values.hpp"

namespace marshal_test {
namespace {

// The test thread is apartment B, number 2, and a is apartment A, number 1. The probe reports the
// thread its call ran on, so an answer of 1 shows that the proxy switched threads instead of
// running the call here.
TEST_F(Marshal, CallsRunOnTheOwnersThread) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    ASSERT_TRUE(probe);
    EXPECT_EQ(rt::implOf<Probe>(probe.get()), nullptr) << "a proxy, not the object";
    LONG thread = 0;
    ASSERT_EQ(probe->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 1);
    rt::Bstr name;
    ASSERT_EQ(probe->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.str(), u"probe");
}

// Sends one value of each parameter type and then compares what the object stored. The values sit
// at edges where a wrong width or sign would show: -32768 is the lowest SHORT, 2147483647 the
// highest LONG, and -(2^62) needs all of a LONGLONG.
TEST_F(Marshal, ScalarsStringsAndVariantsArriveAsSent) {
    rt::ComPtr<Probe> impl;
    rt::ComPtr<_Probe> probe = probeOn(a, &impl);
    CY c;
    // A CY counts ten-thousandths, so this is -12345.6789.
    c.int64 = -123456789;
    // The length is given because the text has a NUL inside: 3 letters, the NUL and 6 letters make
    // 10. Code that measured the string by its terminator would deliver only "nul".
    rt::Bstr text(rt::String(u"nul\0inside", 10));
    rt::Variant any(u"variant");
    ASSERT_EQ(probe->Keep(200, -32768, 2147483647, -(int64_t(1) << 62), 1.5f, -2.25, c, 36526.75, VARIANT_TRUE,
                          DISP_E_PARAMNOTFOUND, text.get(), any),
              S_OK);
    // The stored values are copied out on A, the thread that owns the object, so B compares its
    // own copy and does not touch the object directly.
    Probe::Kept kept = a.run([&] { return impl->kept; });
    EXPECT_EQ(kept.b, 200);
    EXPECT_EQ(kept.s, -32768);
    EXPECT_EQ(kept.l, 2147483647);
    EXPECT_EQ(kept.h, -(int64_t(1) << 62));
    EXPECT_EQ(kept.f, 1.5f);
    EXPECT_EQ(kept.d, -2.25);
    EXPECT_EQ(kept.c, -123456789);
    EXPECT_EQ(kept.t, 36526.75);
    EXPECT_TRUE(kept.v);
    EXPECT_EQ(kept.e, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(kept.text, rt::String(u"nul\0inside", 10));
    EXPECT_EQ(kept.any.toString(), u"variant");
    EXPECT_EQ(a.run([&] { return impl->keptOn; }), 1);
    // The stored values and the last direct reference are let go on A, because impl is a plain
    // pointer to the object and not a proxy.
    a.run([&] {
        impl->kept = {};
        impl.reset();
    });
}


// Runs the same call twice, the second time with the object returning an error. Both passes expect
// identical changes, so the proxy has to write in/out values back whatever the HRESULT says.
TEST_F(Marshal, InOutParametersComeBackChangedAlsoWhenTheCallFails) {
    rt::ComPtr<Probe> impl;
    rt::ComPtr<_Probe> probe = probeOn(a, &impl);
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "succeeding");
        // The flag is set on A before the call, as the object belongs to that thread.
        a.run([&] { impl->failBump = fail; });
        BYTE b = 254;
        SHORT s = -300;
        LONG l = 7;
        LONGLONG h = 1 << 20;
        float f = 3;
        double d = 1;
        CY c;
        c.int64 = 5;
        DATE t = 100;
        VARIANT_BOOL v = VARIANT_FALSE;
        // An in/out BSTR has to be a real allocation, because the callee may free it and put
        // another in its place. Whatever text points to after the call belongs to this test, which
        // frees it at the end of each pass.
        BSTR text = SysAllocString(u"old");
        rt::Variant any(int32_t(5));
        HRESULT hr = probe->Bump(&b, &s, &l, &h, &f, &d, &c, &t, &v, &text, &any);
        EXPECT_EQ(hr, fail ? HRESULT(0x80040077) : S_OK);
        // Each parameter changes in its own way, so values written back to the wrong place would
        // show: 254 + 1, -300 doubled, 7 negated, 2^20 times 3, 3 halved, 1 plus 0.25, one
        // currency unit added (5 + 10000), one day added, and the flag flipped.
        EXPECT_EQ(b, 255);
        EXPECT_EQ(s, -600);
        EXPECT_EQ(l, -7);
        EXPECT_EQ(h, 3 << 20);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(d, 1.25);
        EXPECT_EQ(c.int64, 10005);
        EXPECT_EQ(t, 101);
        EXPECT_EQ(v, VARIANT_TRUE);
        EXPECT_EQ(rt::fromBstr(text), u"<old>");
        EXPECT_EQ(any.vt, VT_BSTR);
        EXPECT_EQ(any.toString(), u"bumped");
        SysFreeString(text);
    }
    a.run([&] { impl.reset(); });
}

// Every kind a VARIANT may hold goes there and back unchanged.
TEST_F(Marshal, VariantsOfEveryKindRoundTrip) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    // Writes all 64 bits of the value union and lets vt say how many count. For VT_I1 the bits -5
    // & 0xFF are 0xFB, which read as a signed byte are -5 again; zero bits under VT_BSTR or
    // VT_ARRAY make a null pointer.
    auto typed = [](VARTYPE vt, int64_t bits) {
        rt::Variant v;
        v.vt = vt;
        v.llVal = bits;
        return v;
    };
    // A DECIMAL lies over the whole VARIANT, with its reserved first word in the place of vt, so
    // the kind and the number can be set side by side. Hi32 is not zero, so the number needs more
    // than 64 of its 96 bits.
    rt::Variant decimal;
    decimal.vt = VT_DECIMAL;
    decimal.decVal.scale = 4;
    decimal.decVal.sign = DECIMAL_NEG;
    decimal.decVal.Hi32 = 7;
    decimal.decVal.Lo64 = 0x123456789ABCDEF0ull;
    decimal.vt = VT_DECIMAL;
    rt::Variant oddBytes;
    oddBytes.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. A length carried in characters would lose the
    // last byte, so this passes only if the byte length travels.
    oddBytes.bstrVal = SysAllocStringByteLen("abc", 3);
    rt::Variant strings;
    strings.vt = VT_ARRAY | VT_BSTR;
    strings.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
    for (LONG i = 1; i <= 2; ++i) {
        rt::Bstr item(i == 1 ? u"one" : u"two");
        // For a BSTR array the string itself is passed, not its address. The array stores a copy,
        // so item may free its own string at the end of each pass.
        SafeArrayPutElement(strings.parray, &i, item.get());
    }
    rt::Variant longs;
    longs.vt = VT_ARRAY | VT_I4;
    // The lower bound is -1 and there are 3 elements, so the valid indexes are -1, 0 and 1,
    // holding -1000, 0 and 1000. The bound has to survive the trip along with the data.
    longs.parray = SafeArrayCreateVector(VT_I4, -1, 3);
    for (LONG i = -1; i <= 1; ++i) {
        LONG value = i * 1000;
        SafeArrayPutElement(longs.parray, &i, &value);
    }
    rt::Variant matrix;
    matrix.vt = VT_ARRAY | VT_VARIANT;
    // Each bound is an element count followed by a lower bound: the first index runs over 1..2,
    // the second over -1..1.
    SAFEARRAYBOUND bounds[] = {{2, 1}, {3, -1}};
    matrix.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    for (LONG j = -1; j <= 1; ++j)
        for (LONG i = 1; i <= 2; ++i) {
            LONG at[] = {i, j};
            // The middle column holds text and the others numbers made from both indexes, so
            // swapped dimensions would show: i = 2 and j = -1 gives 19, i = 1 and j = 1 gives 11.
            rt::Variant item = j == 0 ? rt::Variant(u"text") : rt::Variant(int32_t(i * 10 + j));
            SafeArrayPutElement(matrix.parray, at, &item);
        }
    rt::Variant cube;
    cube.vt = VT_ARRAY | VT_R8;
    SAFEARRAYBOUND cubeBounds[] = {{2, 0}, {2, 0}, {2, 5}};
    cube.parray = SafeArrayCreate(VT_R8, 3, cubeBounds);
    // The 2 * 2 * 2 = 8 doubles lie in one block, so they are filled without working out indexes,
    // from 0 to 3.5 in steps of 0.5.
    for (int k = 0; k < 8; ++k) static_cast<double*>(cube.parray->pvData)[k] = k * 0.5;
    // The table goes for limits and odd shapes as well as plain values: the lowest I4 and I8, all
    // bits set for UI4 and UI8, the date -657434 (1 January 100, the earliest an Automation date
    // can hold), null strings and arrays, and arrays within arrays.
    const struct {
        const char* what;
        rt::Variant value;
    } cases[] = {
        {"2x3 array of variants", matrix},
        {"2x2x2 array of R8", cube},
        {"empty", rt::Variant()},
        {"null", rt::Variant::null()},
        {"I1", typed(VT_I1, -5 & 0xFF)},
        {"UI1", typed(VT_UI1, 250)},
        {"I2", rt::Variant(int16_t(-32768))},
        {"UI2", typed(VT_UI2, 65535)},
        {"I4", rt::Variant(int32_t(-2147483647 - 1))},
        {"UI4", typed(VT_UI4, 0xFFFFFFFF)},
        {"I8", typed(VT_I8, INT64_MIN)},
        {"UI8", typed(VT_UI8, -1)},
        {"INT", typed(VT_INT, 12)},
        {"UINT", typed(VT_UINT, 13)},
        {"R4", [] { rt::Variant v; v.vt = VT_R4; v.fltVal = -0.125f; return v; }()},
        {"R8", rt::Variant(1e300)},
        {"CY", typed(VT_CY, -922337203685477580)},
        {"DATE", [] { rt::Variant v; v.vt = VT_DATE; v.date = -657434.0; return v; }()},
        {"BOOL", rt::Variant(true)},
        {"ERROR", rt::Variant::error(DISP_E_PARAMNOTFOUND)},
        {"DECIMAL", decimal},
        {"BSTR", rt::Variant(u"text")},
        {"BSTR with NULs", rt::Variant(rt::String(u"a\0b\0", 4))},
        {"BSTR of an odd byte length", oddBytes},
        {"null BSTR", typed(VT_BSTR, 0)},
        {"array of BSTR", strings},
        {"array of I4 from -1", longs},
        {"nested arrays", arrayOf({rt::Variant(u"x"), arrayOf({rt::Variant(1.5), arrayOf({})}), rt::Variant::null()})},
        {"empty array", arrayOf({})},
        {"null array", typed(VT_ARRAY | VT_VARIANT, 0)},
        {"Nothing", rt::Variant(static_cast<IUnknown*>(nullptr))},
    };
    // A fresh result variant for each case keeps one answer from being taken for the next, and the
    // trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Variant back;
        ASSERT_EQ(probe->Echo(c.value, back.put()), S_OK);
        EXPECT_TRUE(sameValue(c.value, back)) << describe(c.value) << " came back as " << describe(back);
    }
}

// A reference inside an [in] VARIANT arrives as its value; nested ones too.
TEST_F(Marshal, ReferencesInsideVariantsArriveAsValues) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    LONG number = 77;
    // A plain VARIANT, not an rt::Variant: it only points at number and has nothing to free.
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &number;
    rt::Variant back;
    ASSERT_EQ(probe->Echo(ref, back.put()), S_OK);
    EXPECT_EQ(back.vt, VT_I4);
    EXPECT_EQ(back.lVal, 77);

    rt::Variant inner(u"inner");
    VARIANT toVariant;
    VariantInit(&toVariant);
    toVariant.vt = VT_BYREF | VT_VARIANT;
    toVariant.pvarVal = &inner;
    rt::Variant nested = arrayOf({rt::Variant(int32_t(1))});
    {
        rt::SafeArrayRef items(nested.parray);
        VariantClear(&items.at(0));
        // The cast to VARIANT makes this a bare copy of the structure, which keeps the reference
        // as it is. The old element was cleared first, because the assignment overwrites it
        // without freeing anything.
        static_cast<VARIANT&>(items.at(0)) = toVariant;  // a reference inside an array
    }
    ASSERT_EQ(probe->Echo(nested, back.put()), S_OK);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(rt::SafeArrayRef(back.parray).at(0).toString(), u"inner");
    EXPECT_EQ(rt::SafeArrayRef(back.parray).at(0).vt, VT_BSTR);
    rt::SafeArrayRef(nested.parray).at(0).vt = VT_EMPTY;  // the array holds a reference it does not own
}

// What the marshaler cannot carry is refused with DISP_E_BADVARTYPE, and the object never hears
// of the call.
TEST_F(Marshal, KindsThatDoNotCrossAreRefused) {
    rt::ComPtr<Probe> impl;
    rt::ComPtr<_Probe> probe = probeOn(a, &impl);
    int dummy = 0;
    // Gives the variant the asked kind with a pointer to a real variable, so the refusal has to
    // come from the kind and not from a null pointer.
    auto raw = [&](VARTYPE vt) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.byref = &dummy;
        return v;
    };
    VARIANT doubleRef = raw(VT_BYREF | VT_VARIANT);
    VARIANT innerRef = raw(VT_BYREF | VT_VARIANT);
    // The two variants refer to each other, so code that followed references to their end would
    // never finish. The copy of innerRef in the table leads to doubleRef, itself a reference to a
    // VARIANT, and that second step is refused with E_INVALIDARG.
    innerRef.pvarVal = &doubleRef;
    doubleRef.pvarVal = &innerRef;
    rt::Variant holdsPointer = arrayOf({rt::Variant(int32_t(1))});
    {
        rt::SafeArrayRef items(holdsPointer.parray);
        // Only the kind of the element changes, so the array looks valid from outside and the
        // refusal has to come from checking its elements.
        items.at(0).vt = VT_PTR;
    }
    const struct {
        const char* what;
        VARIANT value;
        HRESULT expected;
    } cases[] = {
        {"record", raw(VT_RECORD), DISP_E_BADVARTYPE},
        {"pointer", raw(VT_PTR), DISP_E_BADVARTYPE},
        {"C string", raw(VT_LPSTR), DISP_E_BADVARTYPE},
        {"wide C string", raw(VT_LPWSTR), DISP_E_BADVARTYPE},
        {"void", raw(VT_VOID), DISP_E_BADVARTYPE},
        {"INT_PTR", raw(37), DISP_E_BADVARTYPE},
        {"vector", raw(0x1000 | VT_I4), DISP_E_BADVARTYPE},
        {"array of records", raw(VT_ARRAY | VT_RECORD), DISP_E_BADVARTYPE},
        {"reference to a reference", innerRef, E_INVALIDARG},
        {"unknown kind", raw(0x0FFF), DISP_E_BADVARTYPE},
        {"a pointer inside an array", holdsPointer, DISP_E_BADVARTYPE},
    };
    // The baseline is taken right before the loop, so calls made while setting up do not count.
    const int before = a.run([&] { return impl->calls.load(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Variant back;
        EXPECT_EQ(probe->Echo(c.value, back.put()), c.expected);
        EXPECT_EQ(back.vt, VT_EMPTY);
    }
    EXPECT_EQ(a.run([&] { return impl->calls.load(); }), before) << "no refused call reached the object";
    // The element goes back to a plain kind before holdsPointer frees its array.
    rt::SafeArrayRef(holdsPointer.parray).at(0).vt = VT_EMPTY;
    a.run([&] { impl.reset(); });
}


// COM promises one IUnknown pointer per object however it is reached, so equal results mean the
// same object. The reference is dropped on return: the result is good only for comparing, and only
// while the caller keeps the object alive.
IUnknown* identityOf(IUnknown* p) {
    rt::ComPtr<IUnknown> id;
    p->QueryInterface(IID_IUnknown, id.putVoid());
    return id.get();
}

// Follows two objects through the same property: a child living on A, seen from B as a proxy, and
// one made on B, which A sees as a proxy and B gets back as itself. Afterwards both travel
// together inside nested arrays.
TEST_F(Marshal, ObjectsCrossAsProxiesAndComeHomeAsThemselves) {
    rt::ComPtr<Probe> impl;
    rt::ComPtr<_Probe> probe = probeOn(a, &impl);
    rt::ComPtr<_Probe> child, again;
    ASSERT_EQ(probe->get_Child(child.put()), S_OK);
    ASSERT_TRUE(child);
    EXPECT_EQ(rt::implOf<Probe>(child.get()), nullptr);
    LONG thread = 0;
    ASSERT_EQ(child->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 1);
    ASSERT_EQ(probe->get_Child(again.put()), S_OK);
    // Comparing the _Probe pointers asks more than COM identity does: the second get has to find
    // the proxy already made for this object.
    EXPECT_EQ(child.get(), again.get()) << "one proxy per object in an apartment";
    EXPECT_EQ(identityOf(child.get()), identityOf(again.get()));

    // B's own object goes to A as a proxy, and comes back as itself.
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    ASSERT_EQ(probe->putref_Child(mine.get()), S_OK);
    // implOf gives null for anything but a real Probe in this apartment, so null on A means that a
    // proxy was stored there.
    EXPECT_EQ(a.run([&] { return rt::implOf<Probe>(impl->child.get()) == nullptr; }), true) << "A holds a proxy";
    EXPECT_EQ(a.run([&] { return impl->childSetOn; }), 1);
    // A calls it: the call runs here, on B, which serves while it waits for A.
    EXPECT_EQ(a.run([&] {
        LONG t = 0;
        impl->child->get_Thread(&t);
        return t;
    }), 2);
    ASSERT_EQ(probe->get_Child(again.put()), S_OK);
    EXPECT_EQ(again.get(), static_cast<_Probe*>(mine.get())) << "home again: the object itself";
    rt::Variant back;
    ASSERT_EQ(probe->Echo(rt::Variant(static_cast<IUnknown*>(static_cast<_Probe*>(mine.get()))), back.put()), S_OK);
    // An IUnknown pointer went into the variant, yet the answer is expected as VT_DISPATCH. The
    // next check therefore compares identities and not the pointers themselves.
    ASSERT_EQ(back.vt, VT_DISPATCH);
    EXPECT_EQ(identityOf(back.pdispVal), identityOf(static_cast<_Probe*>(mine.get())));

    // Inside arrays, as VARIANTs and as interface elements, both ways.
    IUnknown* mineUnknown = static_cast<_Probe*>(mine.get());
    rt::Variant objects;
    objects.vt = VT_ARRAY | VT_DISPATCH;
    objects.parray = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    LONG at = 0;
    SafeArrayPutElement(objects.parray, &at, static_cast<IDispatch*>(child.get()));
    at = 1;
    SafeArrayPutElement(objects.parray, &at, static_cast<IDispatch*>(static_cast<_Probe*>(mine.get())));
    // The outer array holds B's object, an inner array with A's child, and an array of kind
    // VT_DISPATCH with both. One call thus carries proxies and local objects at three places and
    // two depths.
    rt::Variant nested = arrayOf({rt::Variant(mineUnknown), arrayOf({rt::Variant(static_cast<IUnknown*>(child.get()))}),
                                  objects});
    ASSERT_EQ(probe->Echo(nested, back.put()), S_OK);
    EXPECT_TRUE(sameValue(nested, back)) << "every object comes back as what was sent";
    a.run([&] { impl.reset(); });
}

// Drops the references to one object one by one, watching the live count, and then checks which
// thread the object died on.
TEST_F(Marshal, ReleasingTheLastReferenceReleasesTheObjectInItsApartment) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    EXPECT_EQ(liveProbes.load(), 1);
    // The fresh proxy holds one reference, so AddRef answers 2 and Release 1.
    EXPECT_EQ(probe->AddRef(), 2u) << "the proxy counts its own references";
    EXPECT_EQ(probe->Release(), 1u);
    rt::ComPtr<IUnknown> unknown;
    // The second pointer comes from the same proxy, so it has to keep the object alive after probe
    // is reset.
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
    probe.reset();
    EXPECT_EQ(liveProbes.load(), 1) << "still held through IUnknown";
    unknown.reset();
    // The object goes away on A's thread, so the test waits for the count to reach zero before it
    // reads where the release happened.
    awaitNoProbes();
    EXPECT_EQ(lastReleasedOn.load(), 1) << "released on its own thread";
}

// A calls back into B while B waits for A's answer, and B calls A again from inside that.
TEST_F(Marshal, CallsBackIntoTheWaitingCallerAreServed) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    rt::ComPtr<Sink> sink = rt::make<Sink>();
    LONG nested = 0;
    // Set before Callback, because the sink runs it inside each of its calls. It captures probe
    // and nested by reference, and both outlive the call.
    sink->during = [&] { probe->get_Thread(&nested); };
    LONG answered = 0;
    ASSERT_EQ(probe->Callback(sink.get(), 3, &answered), S_OK);
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(sink->calls.load(), 3);
    EXPECT_EQ(sink->ranOn.load(), 2) << "the sink runs in its own apartment";
    EXPECT_EQ(nested, 1) << "the nested call reached A while A waited in its own call";
}

// Checks the two ways an error travels: as an HRESULT with an error object on the calling thread,
// and as DISP_E_EXCEPTION with a filled EXCEPINFO.
TEST_F(Marshal, ErrorsArriveWithNumberSourceAndDescription) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    rt::Bstr source(u"Probe source"), description(u"It went wrong over there");
    // Clears any error object left on this thread, so the one read below can only come from Fail.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(probe->Fail(0x80040033, source.get(), description.get()), HRESULT(0x80040033));
    rt::ComPtr<ISupportErrorInfo> support = probe.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__Probe), S_OK);
    rt::ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so it can be read this way
    // once per error.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    rt::Bstr s, d;
    GUID guid{};
    info->GetSource(s.put());
    info->GetDescription(d.put());
    info->GetGUID(&guid);
    EXPECT_EQ(s.str(), u"Probe source");
    EXPECT_EQ(d.str(), u"It went wrong over there");
    EXPECT_EQ(guid, IID__Probe);

    // Late bound: DISP_E_EXCEPTION with the same number, source and description.
    rt::Variant args[] = {rt::Variant(u"It went wrong over there"), rt::Variant(u"Probe source"),
                          rt::Variant(int32_t(0x80040033))};
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO excep{};
    UINT argErr = 0;
    EXPECT_EQ(probe->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excep, &argErr), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, HRESULT(0x80040033));
    EXPECT_EQ(rt::fromBstr(excep.bstrSource), u"Probe source");
    EXPECT_EQ(rt::fromBstr(excep.bstrDescription), u"It went wrong over there");
    // The strings in an EXCEPINFO belong to the caller. SysFreeString accepts null, so the help
    // file can be freed whether or not it was set.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

// Goes through the four IDispatch methods on the proxy: type information, names to numbers, and
// Invoke for methods, references, property puts and gets, and a mismatched argument.
TEST_F(Marshal, LateBindingThroughTheProxyWorksAsOnTheObject) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    UINT count = 0;
    ASSERT_EQ(probe->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    rt::ComPtr<ITypeInfo> info;
    ASSERT_EQ(probe->GetTypeInfo(0, 0, info.put()), S_OK);
    rt::Bstr typeName;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, typeName.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(typeName.str(), u"_Probe");

    // The names are held in strings because LPOLESTR points to writable characters, which a
    // literal does not give. The upper case letters are part of the check: names are looked up
    // without regard to case.
    rt::String join = u"JOIN", unknown = u"Nothing";
    LPOLESTR names[] = {join.data()};
    DISPID id = 0;
    ASSERT_EQ(probe->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 9);
    names[0] = unknown.data();
    EXPECT_EQ(probe->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // A parameter array: the values after the separator.
    rt::Variant joinArgs[] = {rt::Variant(3.5), rt::Variant(u"two"), rt::Variant(int32_t(1)), rt::Variant(u"-")};
    DISPPARAMS joinParams{joinArgs, nullptr, 4, 0};
    rt::Variant joined;
    ASSERT_EQ(probe->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &joinParams, joined.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(joined.toString(), u"1-two-3.5");

    // By reference: the caller's variables change.
    BYTE b = 1;
    SHORT s = 2;
    LONG l = 3;
    LONGLONG h = 4;
    float f = 5;
    double d = 6;
    CY c;
    c.int64 = 0;
    DATE t = 7;
    VARIANT_BOOL v = VARIANT_TRUE;
    BSTR text = SysAllocString(u"t");
    rt::Variant any;
    void* targets[] = {&b, &s, &l, &h, &f, &d, &c, &t, &v, &text, &any};
    const VARTYPE kinds[] = {VT_UI1, VT_I2, VT_I4, VT_I8, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_BSTR, VT_VARIANT};
    VARIANT refs[11];
    for (int i = 0; i < 11; ++i) {
        // Fills the array from the back, as Invoke wants the last parameter first: b (i = 0) lands
        // in refs[10] and any (i = 10) in refs[0]. The entries only point at the variables above
        // and own nothing, so they are not cleared.
        VariantInit(&refs[10 - i]);
        refs[10 - i].vt = VT_BYREF | kinds[i];
        refs[10 - i].byref = targets[i];
    }
    DISPPARAMS bumpParams{refs, nullptr, 11, 0};
    ASSERT_EQ(probe->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &bumpParams, nullptr, nullptr, nullptr), S_OK);
    // The same changes as in a direct Bump: 1 + 1, 2 doubled, 3 negated, 4 times 3, 5 halved, 6
    // plus 0.25, 0 plus one currency unit, 7 plus a day, and true turned to false.
    EXPECT_EQ(b, 2);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(l, -3);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 6.25);
    EXPECT_EQ(c.int64, 10000);
    EXPECT_EQ(t, 8);
    EXPECT_EQ(v, VARIANT_FALSE);
    EXPECT_EQ(rt::fromBstr(text), u"<t>");
    EXPECT_EQ(any.toString(), u"bumped");
    SysFreeString(text);

    // A property put names its value DISPID_PROPERTYPUT; the default member answers a get.
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    rt::Variant value(static_cast<IUnknown*>(static_cast<_Probe*>(mine.get())));
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&value, &put, 1, 1};
    ASSERT_EQ(probe->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &putParams, nullptr, nullptr, nullptr), S_OK);
    rt::ComPtr<_Probe> child;
    ASSERT_EQ(probe->get_Child(child.put()), S_OK);
    // The object went to A through Invoke and comes back through the vtable as B's own pointer, so
    // both routes treat references alike.
    EXPECT_EQ(child.get(), static_cast<_Probe*>(mine.get()));
    rt::Variant name;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(probe->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, name.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toString(), u"probe");
    // Starts at a value that fits no argument here, so the 1 below must have been written by the
    // call.
    UINT argErr = 99;
    // In reverse order again: the text at index 1 is the first parameter, where an object is
    // wanted. The reported index counts positions in this array, not parameters from the left.
    rt::Variant wrong[] = {rt::Variant(int32_t(1)), rt::Variant(u"not an object")};
    DISPPARAMS mismatch{wrong, nullptr, 2, 0};
    EXPECT_EQ(probe->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &mismatch, nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u) << "the index of the argument that did not fit";
}

// The targets start out with values that would crash or mislead if the proxy read them, such as a
// pointer of 1. After the call each result belongs to the test.
TEST_F(Marshal, OutParametersAndResultsOfEachKind) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    LONG number = -1;
    BSTR text = reinterpret_cast<BSTR>(1);  // [out]: whatever was there is overwritten, not freed
    VARIANT any;
    any.vt = VT_I4;
    _Probe* made = reinterpret_cast<_Probe*>(1);
    ASSERT_EQ(probe->Outs(&number, &text, &any, &made), S_OK);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(rt::fromBstr(text), u"out");
    EXPECT_EQ(any.vt, VT_R8);
    EXPECT_EQ(any.dblVal, 2.5);
    ASSERT_NE(made, nullptr);
    LONG thread = 0;
    EXPECT_EQ(made->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 1);
    // made is a raw pointer, so the reference that came with it is given back by hand.
    made->Release();
    SysFreeString(text);
    EXPECT_EQ(probe->Outs(nullptr, &text, &any, &made), E_POINTER) << "as the object answers a null pointer";

    CY total;
    DATE when = 0;
    LONGLONG big = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(probe->get_Total(&total), S_OK);
    ASSERT_EQ(probe->get_When(&when), S_OK);
    ASSERT_EQ(probe->get_Big(&big), S_OK);
    ASSERT_EQ(probe->get_Ok(&ok), S_OK);
    // 1234567 ten-thousandths are 123.4567, and 45000.5 is noon on 15 March 2023, so both the
    // whole and the fractional parts have to arrive.
    EXPECT_EQ(total.int64, 1234567);
    EXPECT_EQ(when, 45000.5);
    // 2^53 does not fit in 32 bits, so a result cut to a LONG would show.
    EXPECT_EQ(big, int64_t(1) << 53);
    EXPECT_EQ(ok, VARIANT_TRUE);
}

// Reversing moves a number, a text and a double to new places, so the elements have to travel back
// with their kinds.
TEST_F(Marshal, ArraysPassedInOutAreWrittenBack) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    rt::Variant items = arrayOf({rt::Variant(int32_t(1)), rt::Variant(u"two"), rt::Variant(3.0)});
    SAFEARRAY* psa = items.parray;
    ASSERT_EQ(probe->Reverse(&items.parray), S_OK);
    // A caller may hold other pointers to its array, so the array has to stay where it is while
    // its contents change.
    EXPECT_EQ(items.parray, psa) << "written into the caller's array";
    rt::SafeArrayRef back(items.parray);
    ASSERT_EQ(back.count(), 3u);
    EXPECT_EQ(back.at(0).toDouble(), 3.0);
    EXPECT_EQ(back.at(1).toString(), u"two");
    EXPECT_EQ(back.at(2).toInt32(), 1);
}

// Takes a collection from A, walks its enumerator from B, and then checks that Reset, Skip and
// Clone move and copy the position through the proxy.
TEST_F(Marshal, CollectionsAndTheirEnumeratorsCross) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    rt::ComPtr<Collection> items;
    ASSERT_EQ(probe->get_Items(items.put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    rt::ComPtr<IUnknown> unknown;
    ASSERT_EQ(items->get__NewEnum(unknown.put()), S_OK);
    rt::ComPtr<IEnumVARIANT> each = unknown.as<IEnumVARIANT>();
    ASSERT_TRUE(each);
    VARIANT got[5];
    ULONG fetched = 0;
    // Asks for 5 where there are 3: a short read answers S_FALSE and still delivers what it has,
    // so fetched tells how many entries of got are valid. The rest stay unset and must not be
    // cleared.
    EXPECT_EQ(each->Next(5, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) {
        ASSERT_EQ(got[i].vt, VT_DISPATCH);
        rt::ComPtr<_Probe> item;
        ASSERT_EQ(got[i].pdispVal->QueryInterface(IID__Probe, item.putVoid()), S_OK);
        LONG thread = 0;
        EXPECT_EQ(item->get_Thread(&thread), S_OK);
        EXPECT_EQ(thread, 1);
        VariantClear(&got[i]);
    }
    EXPECT_EQ(each->Reset(), S_OK);
    // Skipping 2 of 3 leaves one item. The clone starts at the same position, so it delivers one
    // more and then answers S_FALSE.
    EXPECT_EQ(each->Skip(2), S_OK);
    rt::ComPtr<IEnumVARIANT> copy;
    ASSERT_EQ(each->Clone(copy.put()), S_OK);
    // The count may be left null because exactly one item is asked for.
    EXPECT_EQ(copy->Next(1, got, nullptr), S_OK);
    VariantClear(&got[0]);
    EXPECT_EQ(copy->Next(1, got, nullptr), S_FALSE);
}

}  // namespace
}  // namespace marshal_test
