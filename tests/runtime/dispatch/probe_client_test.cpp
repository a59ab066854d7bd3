// A client of the Probe server, which the object system loads from a temporary registry: one
// table of calls run early-bound (through the vtable) and late-bound (IDispatch::Invoke), events
// to two sinks, errors through both paths, and unloading after the last object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "autort/classinfo.h"
#include "autort/com.h"
#include "autort/connpoint.h"
#include "autort/errorinfo.h"
#include "autort/hresult.hpp"
#include "autort/object.hpp"
#include "autort/oleauto.h"
#include "autort/safearray.hpp"
#include "autort/type_dispatch.hpp"
#include "late_bound.hpp"
#include "probe.h"
#include "tests/support/temp_registry.hpp"

namespace {

using late::Named;
using late::Outcome;
using late::ref;
using rt::Variant;

// The table's expected errors carry this source. It is the same text as the ProgID that
// createProbe looks up, so both paths must report the class by its ProgID and not by its interface
// or library name.
const char16_t* const kSource = u"DispatchProbe.Probe";

// Calls an exported function that takes no arguments and returns an HRESULT. E_FAIL stands both
// for a library that does not load and for a name that is not found. The handle is closed before
// returning, because a handle left open would keep the library resident and serverLoaded would
// then report true for ever.
HRESULT callExport(const char* name) {
    void* lib = dlopen(PROBE_SERVER, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, name));
    HRESULT hr = fn ? fn() : E_FAIL;
    dlclose(lib);
    return hr;
}

// Uses EXPECT and not ASSERT because gtest's fatal assertions return without a value and so work
// only in void functions. A failed creation therefore comes back as a null pointer, which is why
// the tests check the probe with ASSERT_TRUE before they use it.
rt::ComPtr<_Probe> createProbe() {
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(u"DispatchProbe.Probe", &clsid));
    rt::ComPtr<_Probe> probe;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__Probe, probe.putVoid()));
    return probe;
}

// RTLD_NOLOAD yields a handle only when the library is already in the process, so asking does not
// load it. A handle obtained this way still adds to the library's reference count, and the dlclose
// gives that count back; without it the question itself would keep the server loaded.
bool serverLoaded() {
    void* lib = dlopen(PROBE_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

class ProbeTest : public ::testing::Test {
protected:
    // The order matters: the temporary registry has to be in place before DllRegisterServer writes
    // its entries, and COM is started before the server is first called.
    static void SetUpTestSuite() {
        registry = new TempRegistry();
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        ASSERT_EQ(S_OK, callExport("DllRegisterServer"));
    }
    // Runs the set-up backwards: the idle server is unloaded while COM is still initialised, and
    // the registry goes last, once no COM call can look anything up in it.
    static void TearDownTestSuite() {
        CoFreeUnusedLibraries();
        CoUninitialize();
        delete registry;
    }
    // Failing early-bound calls leave an error object on the thread. Clearing it after a test
    // keeps one test's error from being read as the next one's.
    void TearDown() override { SetErrorInfo(0, nullptr); }

    static rt::ComPtr<_Probe> create() { return createProbe(); }

    // One registry serves the whole suite, so a test that changes the registration has to restore
    // it, as UnregisteringRemovesTheClass does.
    static TempRegistry* registry;
};

TempRegistry* ProbeTest::registry = nullptr;

// ---- one table of calls ------------------------------------------------------------------------

// What a call gave: its HRESULT, its result, and for failures the error number, source and
// description (from the thread's error info early-bound, from the EXCEPINFO late-bound).
struct Result {
    HRESULT hr = S_OK;
    Variant value;
    UINT argErr = 0xFFFF;
    std::optional<rt::Error> error;
};

// The by-reference variables of one pass over the table; both passes start from the same values.
struct Vars {
    // Bump returns the value it found and leaves one more behind: from 5 the result is 5 and the
    // variable becomes 6. shortAmount starts equal, so the same numbers show the write-back into a
    // narrower type.
    int32_t amount = 5;
    int16_t shortAmount = 5;
    BSTR text = SysAllocString(u"ab");
    // This and failedText start as the number 12 and not as text, so that a string written back
    // shows as a change of type too. They are separate variables because the rows run in sequence
    // and the first row to use variantText leaves "12cd" in it.
    Variant variantText = Variant(int32_t(12));
    Variant failedText = Variant(int32_t(12));
    Variant anything = Variant(int32_t(5));
    int32_t part = 9;
    // A second probe whose name the table does not change. It keeps the name "probe" that a new
    // object starts with, and the row that assigns an object to Name relies on that.
    rt::ComPtr<_Probe> partner = createProbe();
    // Frees whatever BSTR is in text at the end, which is no longer the first one once Append has
    // put its own there. Rows receive Vars by reference, so the string has a single owner.
    ~Vars() { SysFreeString(text); }
};

// Rows are filled by position, so the order of the fields is part of the table's format. A row
// stops at the last field it needs, and one that needs only a later field, such as after, writes
// std::nullopt for those it skips.
struct Row {
    const char* rule;
    std::function<Outcome(IDispatch*, Vars&)> late;
    std::function<Result(_Probe*, Vars&)> early;  // empty: no early-bound form (a late-binding rule)
    HRESULT hr;                                   // late-bound; early-bound gets the error's HRESULT
    // VT_EMPTY is what a successful put must give, since it has no result. For a late-bound call
    // that fails, the type is not compared.
    VARTYPE vt = VT_EMPTY;
    std::u16string value = {};  // the result as text, for successful calls with a result
    // An index into rgvarg, not a parameter's position. Without a value the index is not checked.
    std::optional<UINT> argErr = std::nullopt;
    std::optional<rt::Error> error = std::nullopt;  // what a failing member raised
    std::function<void(Vars&)> after = nullptr;     // checks of the by-reference variables
};

// The rows store the HRESULT in a variable before they call done(hr, text(b)). C++ leaves the
// order in which arguments are evaluated open, so with the member call inside the argument list, b
// could be read before the member had set it.
Result done(HRESULT hr, Variant value = Variant()) { return Result{hr, std::move(value), 0xFFFF, std::nullopt}; }
// Takes ownership of b: the text is copied into the Variant and the BSTR is freed here, so the
// caller must not use or free it afterwards.
Variant text(BSTR b) {
    Variant v(rt::fromBstr(b));
    SysFreeString(b);
    return v;
}
// VARIANT_BOOL is a short, so handing it to Variant directly would pick the int16_t form and give
// VT_I2. The comparison makes it a C++ bool, which gives the VT_BOOL that the table expects.
Variant boolean(VARIANT_BOOL b) { return Variant(b != VARIANT_FALSE); }

// Rows run from top to bottom on one object and depend on what earlier rows left: "renamed" can be
// read only after the put before it, and Cell(1) only after its put. Rows may be added or moved
// only with that in mind. An early-bound form must also leave the object in the state its
// late-bound form does, and a row without one must not change state that a later early-bound row
// reads.
std::vector<Row> table() {
    const WORD get = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    const WORD put = DISPATCH_PROPERTYPUT;
    const WORD call = DISPATCH_METHOD;
    // Captures by value, because the returned function runs after table has returned and its
    // locals are gone. Each run passes fresh copies of the arguments on to late::invoke.
    auto inv = [](std::u16string m, WORD f, std::vector<Variant> a, std::vector<Named> n = {}) {
        return [=](IDispatch* d, Vars&) { return late::invoke(d, m, f, a, n); };
    };
    // Goes through late::put, which sends the value as the named argument DISPID_PROPERTYPUT. Rows
    // that need a put without that name, or with an index beside the value, use inv instead.
    auto putValue = [](std::u16string m, Variant v) {
        return [=](IDispatch* d, Vars&) { return late::put(d, m, v); };
    };
    // The number of an expected error is the HRESULT it travels as.
    rt::Error outOfRange(int32_t(0x800A0009), u"Subscript out of range", kSource);
    // Some expected values come from conversion: 2.5 put into Whole reads back as 2, because a
    // half rounds to the even neighbour. Scale(2.5, "3", true) turns the text into 3 and gives 2.5
    // * 3 = 7.5, negated to -7.5. The same member with value 1.5, Factor 2 and NEGATE false gives
    // 3, whatever order the names come in.
    return {
        // Default member, names in any case, get and put with the DISPID_PROPERTYPUT named argument.
        {"the default member is DISPID_VALUE",
         [](IDispatch* d, Vars&) { return late::invokeId(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {}); },
         [](_Probe* p, Vars&) { BSTR b = nullptr; HRESULT hr = p->get_Name(&b); return done(hr, text(b)); }, S_OK,
         VT_BSTR, u"probe"},
        {"a put by a name in another case", putValue(u"nAmE", Variant(u"renamed")),
         [](_Probe* p, Vars&) { return done(p->put_Name(rt::Bstr(u"renamed").get())); }, S_OK},
        {"a get by a name in upper case", inv(u"NAME", get, {}),
         [](_Probe* p, Vars&) { BSTR b = nullptr; HRESULT hr = p->get_Name(&b); return done(hr, text(b)); }, S_OK,
         VT_BSTR, u"renamed"},
        {"a put without DISPID_PROPERTYPUT", inv(u"Name", put, {Variant(u"x")}), nullptr, DISP_E_PARAMNOTFOUND},
        {"a put of a property that has only a get", putValue(u"Members", Variant(int32_t(1))), nullptr,
         DISP_E_MEMBERNOTFOUND},
        {"an unknown name", inv(u"Nmae", get, {}), nullptr, DISP_E_UNKNOWNNAME},
        {"an unknown DISPID", [](IDispatch* d, Vars&) { return late::invokeId(d, 999, DISPATCH_METHOD, {}); },
         nullptr, DISP_E_MEMBERNOTFOUND},
        {"a method read as a property", inv(u"Bump", DISPATCH_PROPERTYGET, {}), nullptr, DISP_E_MEMBERNOTFOUND},

        // Properties of each Automation type, with coercion of what the client passes.
        {"short from a long", putValue(u"Small", Variant(int32_t(7))),
         [](_Probe* p, Vars&) { return done(p->put_Small(7)); }, S_OK},
        {"short read back", inv(u"Small", get, {}),
         [](_Probe* p, Vars&) { SHORT s = 0; HRESULT hr = p->get_Small(&s); return done(hr, Variant(int16_t(s))); },
         S_OK, VT_I2, u"7"},
        {"short overflow", putValue(u"Small", Variant(u"40000")), nullptr, DISP_E_OVERFLOW, VT_EMPTY, u"", 0u},
        {"short type mismatch", putValue(u"Small", Variant(u"seven")), nullptr, DISP_E_TYPEMISMATCH, VT_EMPTY, u"", 0u},
        {"long from a double, rounded to even", putValue(u"Whole", Variant(2.5)),
         [](_Probe* p, Vars&) { return done(p->put_Whole(2)); }, S_OK},
        {"long read back", inv(u"Whole", get, {}),
         [](_Probe* p, Vars&) { LONG l = 0; HRESULT hr = p->get_Whole(&l); return done(hr, Variant(int32_t(l))); },
         S_OK, VT_I4, u"2"},
        {"double from text", putValue(u"Real", Variant(u"1.5")), [](_Probe* p, Vars&) { return done(p->put_Real(1.5)); },
         S_OK},
        {"double read back", inv(u"Real", get, {}),
         [](_Probe* p, Vars&) { double r = 0; HRESULT hr = p->get_Real(&r); return done(hr, Variant(r)); }, S_OK,
         VT_R8, u"1.5"},
        {"boolean from a number", putValue(u"Flag", Variant(int32_t(1))),
         [](_Probe* p, Vars&) { return done(p->put_Flag(VARIANT_TRUE)); }, S_OK},
        {"boolean read back", inv(u"Flag", get, {}),
         [](_Probe* p, Vars&) { VARIANT_BOOL b = 0; HRESULT hr = p->get_Flag(&b); return done(hr, boolean(b)); },
         S_OK, VT_BOOL, u"True"},
        {"enum from a long", putValue(u"Colour", Variant(int32_t(shadeBlue))),
         [](_Probe* p, Vars&) { return done(p->put_Colour(shadeBlue)); }, S_OK},
        {"enum read back as a long", inv(u"Colour", get, {}),
         [](_Probe* p, Vars&) { Shade s{}; HRESULT hr = p->get_Colour(&s); return done(hr, Variant(int32_t(s))); },
         S_OK, VT_I4, u"-3"},
        {"VARIANT by value from a by-reference argument",
         [](IDispatch* d, Vars& v) { return late::put(d, u"Anything", ref(VT_VARIANT, &v.anything)); },
         [](_Probe* p, Vars& v) { return done(p->put_Anything(v.anything)); }, S_OK},
        {"VARIANT read back", inv(u"Anything", get, {}),
         [](_Probe* p, Vars&) { Variant r; HRESULT hr = p->get_Anything(r.put()); return done(hr, r); }, S_OK, VT_I4,
         u"5"},
        {"a VT_DISPATCH argument converts through its default member",
         [](IDispatch* d, Vars& v) { return late::put(d, u"Name", Variant(static_cast<IUnknown*>(v.partner.get()))); },
         [](_Probe* p, Vars&) { return done(p->put_Name(rt::Bstr(u"probe").get())); }, S_OK},
        {"... and the name became the partner's", inv(u"Name", get, {}),
         [](_Probe* p, Vars&) { BSTR b = nullptr; HRESULT hr = p->get_Name(&b); return done(hr, text(b)); }, S_OK,
         VT_BSTR, u"probe"},
        {"an object by reference assignment",
         [](IDispatch* d, Vars& v) {
             // The last argument replaces late::put's default flag, so only the kind of assignment
             // changes; the value still travels under DISPID_PROPERTYPUT. The next row sends the
             // same value with the default flag and must find no member.
             return late::put(d, u"Partner", Variant(static_cast<IUnknown*>(v.partner.get())), DISPATCH_PROPERTYPUTREF);
         },
         [](_Probe* p, Vars& v) { return done(p->putref_Partner(v.partner.get())); }, S_OK},
        {"an object by value assignment where only putref exists",
         [](IDispatch* d, Vars& v) { return late::put(d, u"Partner", Variant(static_cast<IUnknown*>(v.partner.get()))); },
         nullptr, DISP_E_MEMBERNOTFOUND},
        {"an object read back", inv(u"Partner", get, {}),
         [](_Probe* p, Vars&) {
             // Receives the reference that get_Partner hands out and releases it when the row
             // ends.
             rt::ComPtr<_Probe> o;
             HRESULT hr = p->get_Partner(o.put());
             // The Variant is built from an IUnknown pointer, yet the row expects VT_DISPATCH in
             // this pass as well, so an object that supports IDispatch has to be stored as one.
             return done(hr, Variant(static_cast<IUnknown*>(o.get())));
         },
         S_OK, VT_DISPATCH},
        {"an indexed property put", inv(u"Cell", put, {Variant(int32_t(1))}, {Named{u"", Variant(u"x")}}),
         [](_Probe* p, Vars&) { return done(p->put_Cell(1, Variant(u"x"))); }, S_OK},
        {"an indexed property get", inv(u"Cell", get, {Variant(int16_t(1))}),
         [](_Probe* p, Vars&) { Variant r; HRESULT hr = p->get_Cell(1, r.put()); return done(hr, r); }, S_OK, VT_BSTR,
         u"x"},
        {"a Collection typed property", inv(u"Members", get, {}),
         [](_Probe* p, Vars&) {
             // The row gives no text, so only the type of the result is compared and not which
             // collection it is.
             rt::ComPtr<Collection> c;
             HRESULT hr = p->get_Members(c.put());
             return done(hr, Variant(static_cast<IUnknown*>(c.get())));
         },
         S_OK, VT_DISPATCH},

        // A parameter array: the remaining arguments as a SAFEARRAY of VARIANT, none included.
        {"a parameter array left empty", inv(u"Join", call, {Variant(u"-")}),
         [](_Probe* p, Vars&) {
             // A caller through the vtable has to supply an array with no elements. It must give
             // the same "0|" that the late-bound call gets when it simply passes nothing after the
             // separator.
             rt::SafeArray none(VT_VARIANT, 0, 0);
             // Join takes the address of a SAFEARRAY pointer, so the pointer needs a variable of
             // its own.
             SAFEARRAY* psa = none.get();
             BSTR b = nullptr;
             HRESULT hr = p->Join(rt::Bstr(u"-").get(), &psa, &b);
             return done(hr, text(b));
         },
         S_OK, VT_BSTR, u"0|"},
        {"a parameter array of three values in order",
         inv(u"Join", call, {Variant(u","), Variant(int32_t(1)), Variant(u"two"), Variant(3.5)}),
         [](_Probe* p, Vars&) {
             // The expected text is the count, a bar, and then type:value for the elements, joined
             // by the separator. A long has type 3, a string 8 and a double 5, hence
             // "3|3:1,8:two,5:3.5". The next row passes a long by reference and expects "1|3:9":
             // the type must be plain 3, without the VT_BYREF bit, so the element is a copy of the
             // value.
             rt::SafeArray parts = rt::SafeArray::ofVariants({Variant(int32_t(1)), Variant(u"two"), Variant(3.5)});
             SAFEARRAY* psa = parts.get();
             BSTR b = nullptr;
             HRESULT hr = p->Join(rt::Bstr(u",").get(), &psa, &b);
             return done(hr, text(b));
         },
         S_OK, VT_BSTR, u"3|3:1,8:two,5:3.5"},
        {"a parameter array holds values, not references",
         [](IDispatch* d, Vars& v) { return late::invoke(d, u"Join", DISPATCH_METHOD, {Variant(u""), ref(VT_I4, &v.part)}); },
         nullptr, S_OK, VT_BSTR, u"1|3:9"},

        // Optional and by-reference parameters.
        {"an optional by-reference parameter left out takes its default", inv(u"Bump", call, {}),
         [](_Probe* p, Vars&) { LONG a = 10, r = 0; HRESULT hr = p->Bump(&a, &r); return done(hr, Variant(int32_t(r))); },
         S_OK, VT_I4, u"10"},
        {"the missing-argument marker also takes the default", inv(u"Bump", call, {late::missing()}), nullptr, S_OK,
         VT_I4, u"10"},
        {"a by-reference long is updated in place",
         [](IDispatch* d, Vars& v) { return late::invoke(d, u"Bump", DISPATCH_METHOD, {ref(VT_I4, &v.amount)}); },
         [](_Probe* p, Vars& v) { LONG r = 0; HRESULT hr = p->Bump(&v.amount, &r); return done(hr, Variant(int32_t(r))); },
         S_OK, VT_I4, u"5", std::nullopt, std::nullopt, [](Vars& v) { EXPECT_EQ(6, v.amount); }},
        {"a by-reference short is coerced and written back",
         [](IDispatch* d, Vars& v) { return late::invoke(d, u"Bump", DISPATCH_METHOD, {ref(VT_I2, &v.shortAmount)}); },
         nullptr, S_OK, VT_I4, u"5", std::nullopt, std::nullopt, [](Vars& v) { EXPECT_EQ(6, v.shortAmount); }},
        {"a value for a by-reference parameter", inv(u"Bump", call, {Variant(int32_t(5))}), nullptr, S_OK, VT_I4, u"5"},
        {"a by-reference string is passed through",
         [](IDispatch* d, Vars& v) {
             // The reference points at the client's own BSTR variable, so Append works on it
             // without conversion. "ab" becomes "abcd", and the result is the new length, 4.
             return late::invoke(d, u"Append", DISPATCH_METHOD, {ref(VT_BSTR, &v.text), Variant(u"cd")});
         },
         [](_Probe* p, Vars& v) {
             LONG n = 0;
             // Append may free the old string and store another, so v.text has to be read again
             // after the call and not kept from before it.
             HRESULT hr = p->Append(&v.text, rt::Bstr(u"cd").get(), &n);
             return done(hr, Variant(int32_t(n)));
         },
         S_OK, VT_I4, u"4", std::nullopt, std::nullopt, [](Vars& v) { EXPECT_EQ(u"abcd", rt::fromBstr(v.text)); }},
        {"a Variant variable takes the string written back",
         [](IDispatch* d, Vars& v) {
             // The parameter is a string but the variable holds the long 12. It is converted to
             // "12", Append makes "12cd" of it and returns 4, and the string is stored in the
             // Variant, which changes its type from VT_I4 to VT_BSTR.
             return late::invoke(d, u"Append", DISPATCH_METHOD, {ref(VT_VARIANT, &v.variantText), Variant(u"cd")});
         },
         nullptr, S_OK, VT_I4, u"4", std::nullopt, std::nullopt,
         [](Vars& v) {
             EXPECT_EQ(VT_BSTR, v.variantText.vt);
             EXPECT_EQ(u"12cd", v.variantText.toString());
         }},
        {"a member that fails has still written its by-reference argument back",
         [](IDispatch* d, Vars& v) {
             // Appending "!" succeeds before the member raises its error, so the variable must end
             // as "12!" although the call reports DISP_E_EXCEPTION. A dispatcher that skipped the
             // write-back on failure would leave the number 12 here.
             return late::invoke(d, u"Append", DISPATCH_METHOD, {ref(VT_VARIANT, &v.failedText), Variant(u"!")});
         },
         nullptr, DISP_E_EXCEPTION, VT_EMPTY, u"", std::nullopt,
         rt::Error(int32_t(0x80040032), u"Appended, then failed", kSource),
         [](Vars& v) {
             EXPECT_EQ(VT_BSTR, v.failedText.vt);
             EXPECT_EQ(u"12!", v.failedText.toString());
         }},
        {"an optional VARIANT left out is VT_ERROR DISP_E_PARAMNOTFOUND", inv(u"Describe", call, {}),
         [](_Probe* p, Vars&) { BSTR b = nullptr; HRESULT hr = p->Describe(late::missing(), &b); return done(hr, text(b)); },
         S_OK, VT_BSTR, u"missing"},
        {"an optional VARIANT given", inv(u"Describe", call, {Variant::null()}),
         [](_Probe* p, Vars&) { BSTR b = nullptr; HRESULT hr = p->Describe(Variant::null(), &b); return done(hr, text(b)); },
         S_OK, VT_BSTR, u"1"},
        {"a required argument left out", inv(u"Append", call, {Variant(u"a")}), nullptr, DISP_E_PARAMNOTOPTIONAL},
        {"one argument too many", inv(u"Append", call, {Variant(u"a"), Variant(u"b"), Variant(u"c")}), nullptr,
         DISP_E_BADPARAMCOUNT},

        // Mixed scalar types, named arguments in any order.
        {"double, short and boolean parameters",
         inv(u"Scale", call, {Variant(2.5), Variant(u"3"), Variant(true)}),
         [](_Probe* p, Vars&) { double r = 0; HRESULT hr = p->Scale(2.5, 3, VARIANT_TRUE, &r); return done(hr, Variant(r)); },
         S_OK, VT_R8, u"-7.5"},
        {"named arguments in another order",
         inv(u"Scale", call, {}, {Named{u"NEGATE", Variant(false)}, Named{u"value", Variant(1.5)}, Named{u"Factor", Variant(int32_t(2))}}),
         nullptr, S_OK, VT_R8, u"3"},
        {"a conversion failure names its argument in rgvarg order",
         inv(u"Scale", call, {Variant(2.5), Variant(u"three"), Variant(true)}), nullptr, DISP_E_TYPEMISMATCH, VT_EMPTY,
         u"", 1u},
        {"an unknown parameter name", inv(u"Scale", call, {Variant(1.0)}, {Named{u"nope", Variant(1.0)}}), nullptr,
         DISP_E_UNKNOWNNAME},

        // Errors raised by the members.
        {"a platform error from a member", inv(u"Cell", get, {Variant(int32_t(5))}),
         [](_Probe* p, Vars&) { Variant r; return done(p->get_Cell(5, r.put())); }, DISP_E_EXCEPTION, VT_EMPTY, u"",
         std::nullopt, outOfRange},
        {"a component's own error number",
         inv(u"Fail", call, {Variant(int32_t(0x80040020)), Variant(u"The connection is busy")}),
         [](_Probe* p, Vars&) { return done(p->Fail(0x80040020, rt::Bstr(u"The connection is busy").get())); },
         DISP_E_EXCEPTION, VT_EMPTY, u"", std::nullopt,
         rt::Error(int32_t(0x80040020), u"The connection is busy", kSource)},
        {"a C++ exception that is no rt::Error", inv(u"Fail", call, {Variant(int32_t(0)), Variant(u"")}),
         [](_Probe* p, Vars&) { return done(p->Fail(0, nullptr)); }, DISP_E_EXCEPTION, VT_EMPTY, u"", std::nullopt,
         rt::Error(E_FAIL, u"plain C++ failure", kSource)},
    };
}

// The type must match exactly. The text is compared only when the row gives one, so object results
// and puts are checked by type alone.
void expectValue(const Row& row, const Variant& got) {
    EXPECT_EQ(row.vt, got.vt);
    if (!row.value.empty()) {
        EXPECT_EQ(row.value, got.toString());
    }
}

TEST_F(ProbeTest, EveryDispatchRuleOnOneTableLateBound) {
    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    // From here on the test reaches the probe only through IDispatch, as a client without the
    // vtable's layout would.
    rt::ComPtr<IDispatch> disp = probe.as<IDispatch>();
    // Lives across all the rows, like the probe, so a change made by one row is visible to those
    // after it.
    Vars vars;
    for (const Row& row : table()) {
        SCOPED_TRACE(row.rule);
        Outcome out = row.late(disp.get(), vars);
        EXPECT_EQ(row.hr, out.hr);
        // rgvarg is reversed, so Scale(2.5, "three", true) arrives as true, "three", 2.5 and the
        // text that cannot be converted is at index 1. In a put the value is the only entry, so
        // its index is 0.
        if (row.argErr) {
            EXPECT_EQ(*row.argErr, out.argErr);
        }
        if (out.hr == S_OK) expectValue(row, out.result);
        if (row.error) {
            // A member's error arrives in two layers: the HRESULT is just DISP_E_EXCEPTION, and
            // the member's own number, such as 0x800A0009, is in the EXCEPINFO's scode.
            EXPECT_EQ(row.error->number(), out.scode);
            EXPECT_EQ(row.error->source(), out.source);
            EXPECT_EQ(row.error->description(), out.description);
            EXPECT_TRUE(out.helpFileNull);
            EXPECT_EQ(0u, out.helpContext);
        }
        // Runs after failed calls too, which the row about writing back before a failure needs.
        if (row.after) row.after(vars);
    }
}

TEST_F(ProbeTest, EveryDispatchRuleOnOneTableEarlyBound) {
    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    Vars vars;
    for (const Row& row : table()) {
        // Rows without an early-bound form test name lookup, conversion or argument binding, which
        // a call through the vtable does not have. Their after checks are skipped as well, since
        // nothing has changed the variables.
        if (!row.early) continue;
        SCOPED_TRACE(row.rule);
        Result got = row.early(probe.get(), vars);
        if (row.error) {
            // Through the vtable the member's own HRESULT comes back directly, with no
            // DISP_E_EXCEPTION around it. That is why row.hr is not used in this branch.
            EXPECT_EQ(row.error->number(), got.hr);
            // Has to come before another call on this thread, because the source and description
            // are taken from the thread's error info, which a later call may replace.
            rt::Error e = rt::errorFromHResult(got.hr, probe.get(), IID__Probe);
            EXPECT_EQ(row.error->source(), e.source());
            EXPECT_EQ(row.error->description(), e.description());
        } else {
            EXPECT_EQ(row.hr, got.hr);
            expectValue(row, got.value);
        }
        if (row.after) row.after(vars);
    }
}

// ---- events ------------------------------------------------------------------------------------

// A sink for __Probe without type information of its own, as a scripting client makes one.
class Sink final : public rt::Implements<Sink, rt::Object, IDispatch> {
public:
    // The tag shows in the note which sink answered and in what order. The during callback runs
    // inside Invoke, which lets a test disconnect or release things while the event is still being
    // fired.
    Sink(char16_t tag, std::function<void()> during = nullptr) : tag_(tag), during_(std::move(during)) {}

    // Zero says that no type information is offered, in agreement with GetTypeInfo's E_NOTIMPL.
    // Names cannot be looked up either, so the source must fire by DISPID with arguments in the
    // exact types that Invoke checks for.
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (member != 1 || flags != DISPATCH_METHOD || params->cArgs != 2) return DISP_E_MEMBERNOTFOUND;
        // Ping(value, note): the note is by reference, the value last in rgvarg order.
        VARIANT& value = params->rgvarg[1];
        VARIANT& note = params->rgvarg[0];
        // The sink converts nothing: the server has to send a VT_I4 by value and a BSTR by
        // reference, or the call fails.
        if (value.vt != VT_I4 || note.vt != (VT_BYREF | VT_BSTR)) return DISP_E_TYPEMISMATCH;
        // For the note "note", tag A and value 7 this gives "note+A7". The next sink receives that
        // text and adds its own part.
        rt::String s = rt::fromBstr(*note.pbstrVal) + u"+" + tag_ + rt::fromUtf8(std::to_string(value.lVal));
        // A string passed by reference may be replaced by the callee, which must free the old one
        // first. The new BSTR then belongs to the caller. The text was copied into s above, so
        // nothing reads the freed string.
        SysFreeString(*note.pbstrVal);
        *note.pbstrVal = rt::allocBstr(s);
        ++calls;
        // Comes last, when the note and the count are complete, because the callback may
        // disconnect this sink and drop the connection point's reference to it. The tests hold a
        // reference of their own, and no member is touched after this call.
        if (during_) during_();
        return S_OK;
    }

    int calls = 0;

private:
    char16_t tag_;
    std::function<void()> during_;
};

// The source interface, found as a client does: the coclass's default source.
IID defaultSourceOf(IUnknown* object) {
    rt::ComPtr<IProvideClassInfo> provide;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IProvideClassInfo, provide.putVoid()));
    rt::ComPtr<ITypeInfo> coclass;
    EXPECT_EQ(S_OK, provide->GetClassInfo(coclass.put()));
    TYPEATTR* attr = nullptr;
    coclass->GetTypeAttr(&attr);
    // Copied out because attr belongs to the type information and is no longer valid after
    // ReleaseTypeAttr. The variable is used again below for the source interface, whose guid is
    // copied for the same reason.
    UINT impls = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < impls; ++i) {
        INT flags = 0;
        coclass->GetImplTypeFlags(i, &flags);
        // Both flags must be set and no others. A default interface that is not a source, or a
        // source that is not the default, is passed over.
        if (flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) continue;
        HREFTYPE ref = 0;
        rt::ComPtr<ITypeInfo> source;
        // A coclass names its interfaces through reference handles: the index gives a handle, and
        // the handle gives the type information that carries the IID.
        coclass->GetRefTypeOfImplType(i, &ref);
        coclass->GetRefTypeInfo(ref, source.put());
        source->GetTypeAttr(&attr);
        IID iid = attr->guid;
        source->ReleaseTypeAttr(attr);
        return iid;
    }
    // Without a default source the caller gets IID_NULL, which then fails its comparison with
    // DIID___Probe.
    return IID_NULL;
}

// ---- calls without arguments ------------------------------------------------------------------

// The general path on the same object: the runtime's dispatch from the type's descriptions, which
// searches the functions and binds the (no) arguments, unlike the object's own Invoke.
Outcome generalInvoke(ITypeInfo& info, _Probe* probe, DISPID member, WORD flags, bool wantResult) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Outcome out;
    // Zeroed, so a call that succeeds leaves a zero scode and null strings. Both paths start from
    // this same state, and a field that only one of them writes shows up as a difference.
    EXCEPINFO excep{};
    // A null result pointer is a case of its own: a caller that wants no value must still get the
    // same HRESULT and error details.
    out.hr = rt::dispatch::invoke(info, probe, member, flags, &none, wantResult ? out.result.put() : nullptr, &excep,
                                  &out.argErr);
    out.scode = excep.scode;
    out.source = rt::fromBstr(excep.bstrSource);
    out.description = rt::fromBstr(excep.bstrDescription);
    out.helpFileNull = excep.bstrHelpFile == nullptr;
    out.helpContext = excep.dwHelpContext;
    // The caller owns the strings in an EXCEPINFO, so they are freed here, after their texts have
    // been copied and the help file pointer has been tested.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return out;
}

// Differs from generalInvoke only in the call itself. The outcome is collected in the same way, so
// a mismatch comes from the dispatch path and not from the reading of it.
Outcome ownInvoke(IDispatch& object, DISPID member, WORD flags, bool wantResult) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Outcome out;
    EXCEPINFO excep{};
    out.hr = object.Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &none, wantResult ? out.result.put() : nullptr,
                           &excep, &out.argErr);
    out.scode = excep.scode;
    out.source = rt::fromBstr(excep.bstrSource);
    out.description = rt::fromBstr(excep.bstrDescription);
    out.helpFileNull = excep.bstrHelpFile == nullptr;
    out.helpContext = excep.dwHelpContext;
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return out;
}

// Compares the values only once the types agree, since the type decides which member of the union
// may be read.
void expectSameOutcome(const Outcome& general, const Outcome& own) {
    EXPECT_EQ(general.hr, own.hr);
    EXPECT_EQ(general.argErr, own.argErr);
    EXPECT_EQ(general.result.vt, own.result.vt);
    if (general.result.vt == own.result.vt && own.result.vt != VT_EMPTY) {
        // Strings are compared by text, because two calls allocate two BSTRs. Objects are compared
        // by pointer, so both paths must return the same one. Other types are compared as all
        // eight bytes of the union: for a short, the six bytes it does not use have to agree too.
        if (own.result.vt == VT_BSTR) EXPECT_EQ(rt::fromBstr(general.result.bstrVal), rt::fromBstr(own.result.bstrVal));
        else if (own.result.vt == VT_DISPATCH || own.result.vt == VT_UNKNOWN) EXPECT_EQ(general.result.punkVal, own.result.punkVal);
        else EXPECT_EQ(general.result.llVal, own.result.llVal) << "the value's bytes";
    }
    EXPECT_EQ(general.scode, own.scode);
    EXPECT_EQ(general.source, own.source);
    EXPECT_EQ(general.description, own.description);
    EXPECT_EQ(general.helpFileNull, own.helpFileNull);
    EXPECT_EQ(general.helpContext, own.helpContext);
}

// A call with no arguments of a member that takes none goes straight to its slot; it must answer
// exactly as the general path does, whatever the member, the flags and the result pointer: reads
// of every type, a method without a result, a read that fails, members that need arguments, an
// assignment without its value, an unknown member.
TEST_F(ProbeTest, CallsWithoutArgumentsAnswerAsTheGeneralPathDoes) {
    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    rt::ComPtr<_Probe> partner = create();
    // Gives the object, double and VARIANT properties something to return, so that the comparison
    // covers an object pointer, a value's bytes and a string and not just empty defaults.
    ASSERT_EQ(S_OK, probe->putref_Partner(partner.get()));
    ASSERT_EQ(S_OK, probe->put_Real(2.5));
    ASSERT_EQ(S_OK, probe->put_Anything(Variant(u"kept")));
    rt::ComPtr<IDispatch> disp = probe.as<IDispatch>();
    rt::ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));

    std::vector<DISPID> members{12345};  // and one the type does not have
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &f));
        // A property with both a get and a put has a function description for each, under one
        // memid, so it is listed more than once. That only repeats some calls.
        if (!(f->wFuncFlags & FUNCFLAG_FRESTRICTED)) members.push_back(f->memid);
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    // Guards the loop below: with hardly any members listed, it would pass without having compared
    // much.
    ASSERT_GE(members.size(), 20u);

    const WORD flagSets[] = {DISPATCH_METHOD,
                             DISPATCH_PROPERTYGET,
                             DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                             DISPATCH_PROPERTYPUT,
                             DISPATCH_PROPERTYPUTREF,
                             DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
                             DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT};
    // Two paths that refused everything would agree as well. These counts prove that some calls
    // succeeded and that some reached a member which then raised an error.
    int answered = 0, failedInside = 0;
    for (DISPID member : members) {
        for (WORD flags : flagSets) {
            for (bool wantResult : {true, false}) {
                SCOPED_TRACE(testing::Message() << "member " << member << ", flags " << flags
                                                << (wantResult ? ", result" : ", no result"));
                // Both calls act on the same object, one after the other. A member added to the
                // server that answers differently the second time would fail here even if both
                // paths were right.
                const Outcome general = generalInvoke(*info, probe.get(), member, flags, wantResult);
                const Outcome own = ownInvoke(*disp, member, flags, wantResult);
                expectSameOutcome(general, own);
                answered += own.hr == S_OK;
                failedInside += own.hr == DISP_E_EXCEPTION;
            }
        }
    }
    EXPECT_GT(answered, 20) << "the reads and methods that take nothing";
    EXPECT_GT(failedInside, 0) << "Broken and the members that fail without their arguments";

    // The loop shows only that the paths agree, so this call and the one to Reset below are
    // checked against fixed values. A failed read must also leave the result VT_EMPTY.
    const Outcome broken = ownInvoke(*disp, 18, DISPATCH_PROPERTYGET, true);
    EXPECT_EQ(DISP_E_EXCEPTION, broken.hr);
    EXPECT_EQ(int32_t(0x80040032), broken.scode);
    EXPECT_EQ(u"Broken on purpose", broken.description);
    EXPECT_EQ(VT_EMPTY, broken.result.vt);

    ASSERT_EQ(S_OK, probe->put_Whole(7));
    const Outcome reset = ownInvoke(*disp, 17, DISPATCH_METHOD, true);
    ASSERT_EQ(S_OK, reset.hr);
    EXPECT_EQ(VT_I4, reset.result.vt);
    EXPECT_EQ(7, reset.result.lVal);
    // Starts at -1 so that a get which wrote nothing could not pass for the expected 0.
    double real = -1;
    ASSERT_EQ(S_OK, probe->get_Real(&real));
    EXPECT_EQ(0.0, real) << "Reset ran";
}

TEST_F(ProbeTest, EventsReachTwoSinksInOrderAndASinkMayUnadviseDuringTheCall) {
    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    IID source = defaultSourceOf(probe.get());
    EXPECT_EQ(DIID___Probe, source);
    rt::ComPtr<IConnectionPointContainer> container = probe.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    rt::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(source, point.put()));

    // Captured by reference, because the first sink exists before Advise has given it a cookie.
    // The callback reads the cookie when the event arrives, and by then it is filled in.
    DWORD firstCookie = 0, secondCookie = 0;
    rt::ComPtr<Sink> first = rt::make<Sink>(u'A', [&] { EXPECT_EQ(S_OK, point->Unadvise(firstCookie)); });
    rt::ComPtr<Sink> second = rt::make<Sink>(u'B');
    // Sinks are called in the order in which they were advised, so A comes before B in the note.
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(first.get()), &firstCookie));
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(second.get()), &secondCookie));

    BSTR note = nullptr;
    // One note passes through both sinks: "note", then "note+A7", then "note+A7+B7". B must still
    // be reached although A leaves the list while the event is being fired, so the firing loop
    // cannot depend on a list that changes under it.
    ASSERT_EQ(S_OK, probe->Fire(7, &note));
    EXPECT_EQ(u"note+A7+B7", rt::fromBstr(note));
    SysFreeString(note);

    // The first sink left during its call; late-bound firing reaches the second only.
    Outcome again = late::invoke(probe.as<IDispatch>().get(), u"fire", DISPATCH_METHOD, {Variant(int32_t(8))});
    ASSERT_EQ(S_OK, again.hr);
    EXPECT_EQ(u"note+B8", again.result.toString());
    EXPECT_EQ(1, first->calls);
    EXPECT_EQ(2, second->calls);
    EXPECT_EQ(S_OK, point->Unadvise(secondCookie));
    // A cookie is good for one Unadvise; the second attempt finds no connection.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(secondCookie));
}

// A sink that lets go of the client's every reference while a member without arguments runs (the
// fast path of Invoke), and the member then fails: the call keeps the object until it has asked
// it for its error information, and the error reaches the caller whole.
TEST_F(ProbeTest, AnObjectReleasedInsideAFailingCallWithoutArgumentsIsKeptUntilTheCallEnds) {
    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    rt::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, probe.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___Probe, point.put()));
    // Detaching takes the reference out of the smart pointer's care, so raw holds a count that
    // must be released by hand. That happens once, in the sink's callback.
    IDispatch* raw = probe.as<IDispatch>().detach();
    probe.reset();
    DWORD cookie = 0;
    // The point is needed for Unadvise, so it is dropped after that, and raw is released last.
    // From then on the object is kept only by the call in progress, and raw must not be used again
    // once ownInvoke returns.
    rt::ComPtr<Sink> sink = rt::make<Sink>(u'A', [&] {
        EXPECT_EQ(S_OK, point->Unadvise(cookie));
        point.reset();
        raw->Release();  // the client's last reference
    });
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(sink.get()), &cookie));
    const Outcome broken = ownInvoke(*raw, 18, DISPATCH_PROPERTYGET, true);
    EXPECT_EQ(DISP_E_EXCEPTION, broken.hr);
    EXPECT_EQ(int32_t(0x80040032), broken.scode);
    EXPECT_EQ(u"Broken on purpose", broken.description);
    // Reading the property fires the event before it fails. A count of one proves that the
    // callback ran, and with it that the references were dropped inside the call.
    EXPECT_EQ(1, sink->calls);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded()) << "the probe went when the call returned";
}

// ---- loading and unloading ---------------------------------------------------------------------

TEST_F(ProbeTest, TheServerIsUnloadedAfterItsLastObjectAndNotBefore) {
    // Unloads what earlier tests left idle, so that the test starts without the server and the
    // later checks speak only of objects made here.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(serverLoaded());

    rt::ComPtr<_Probe> probe = create();
    ASSERT_TRUE(probe);
    rt::ComPtr<Collection> members;
    ASSERT_EQ(S_OK, probe->get_Members(members.put()));
    EXPECT_TRUE(serverLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "an object is alive";

    // Releases the probe but keeps the collection obtained from it, which separates the server's
    // own objects from those of the runtime.
    probe.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded()) << "the runtime's Collection keeps no server code alive";
    LONG count = -1;
    // The call comes after the server was unloaded, so it works only if the collection's code and
    // data do not lie in that library.
    EXPECT_EQ(S_OK, members->get_Count(&count));
    members.reset();

    // A locked class object keeps the library too.
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"DispatchProbe.Probe", &clsid));
    rt::ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()));
    ASSERT_EQ(S_OK, factory->LockServer(1));
    // The lock is counted by the server and not by this class object, so it outlasts the release.
    // That is why a newly fetched factory can undo it below; a lock left in place would keep the
    // library loaded for the tests that follow.
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "the server is locked";
    ASSERT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()));
    ASSERT_EQ(S_OK, factory->LockServer(0));
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded());
}

TEST_F(ProbeTest, UnregisteringRemovesTheClass) {
    CLSID clsid{};
    // Looked up while the class is still registered, so that the creation below fails for want of
    // the class and not for want of a CLSID.
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"DispatchProbe.Probe", &clsid));
    ASSERT_EQ(S_OK, callExport("DllUnregisterServer"));
    rt::ComPtr<IUnknown> none;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, none.putVoid()));
    rt::ComPtr<ITypeLib> lib;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_DispatchProbe, 1, 0, 1033, lib.put()));
    // Restores the registration, because the other tests share this registry and may run after
    // this one.
    ASSERT_EQ(S_OK, callExport("DllRegisterServer"));
    EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_DispatchProbe, 1, 0, 1033, lib.put()));
}

}  // namespace
