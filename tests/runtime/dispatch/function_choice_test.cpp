// Which function an Invoke calls when several share a member id: the nearest of the kind the
// flags ask for, and for an assignment that allows both, the by-reference one for an object.
#include <gtest/gtest.h>

#include <string>

#include "abi_typeinfo.hpp"
#include "autort/collection.hpp"
#include "autort/oleauto.h"

namespace {

using abi_test::FuncSpec;
using abi_test::ParamSpec;
using abi_test::pointerTo;
using abi_test::scalar;

const IID IID_IChoice = {0x3C5E8D21, 0x7A4B, 0x4E19, {0x9F, 0x02, 0x6B, 0xD1, 0x44, 0xA8, 0x3E, 0x57}};

// The order of declaration fixes the vtable slots, 3 to 8 after IUnknown's three. choiceFuncs
// repeats these numbers, so the two must change together.
struct IChoice : IUnknown {
    virtual HRESULT put_Item(VARIANT v) = 0;
    virtual HRESULT putref_Item(IUnknown* o) = 0;
    virtual HRESULT get_Item(VARIANT* ret) = 0;
    virtual HRESULT First() = 0;
    virtual HRESULT Second() = 0;
    virtual HRESULT put_Only(int32_t v) = 0;
};

}  // namespace

RT_DECLARE_IID(IChoice, IID_IChoice);

namespace {

// No id equals the slot or the table index of its own rows, so mixing these up cannot pass
// unnoticed.
constexpr MEMBERID mItem = 7, mTwice = 9, mOnly = 11;

class Choice final : public rt::Implements<Choice, rt::Object, IChoice> {
public:
    HRESULT put_Item(VARIANT) override { return called("put"); }
    HRESULT putref_Item(IUnknown*) override { return called("putref"); }
    HRESULT get_Item(VARIANT* ret) override {
        VariantInit(ret);
        return called("get");
    }
    HRESULT First() override { return called("first"); }
    HRESULT Second() override { return called("second"); }
    HRESULT put_Only(int32_t) override { return called("only"); }
    std::string last;

private:
    // The methods succeed whatever they are given, so a failure seen by the test comes from the
    // dispatch code and not from the object.
    HRESULT called(const char* what) {
        last = what;
        return S_OK;
    }
};

// Row order matters for the two methods that share mTwice, where the earlier row is expected to
// win. For mItem the put row comes before the putref row, so an object reaching putref under both
// flags shows a choice by value and not by position.
std::vector<FuncSpec> choiceFuncs() {
    const TYPEDESC hr = scalar(VT_HRESULT);
    return {
        {mItem, INVOKE_PROPERTYPUT, u"Item", 3, {ParamSpec{u"v", scalar(VT_VARIANT)}}, hr},
        {mItem, INVOKE_PROPERTYPUTREF, u"Item", 4, {ParamSpec{u"o", scalar(VT_UNKNOWN)}}, hr},
        {mItem, INVOKE_PROPERTYGET, u"Item", 5,
         {ParamSpec{u"ret", pointerTo(VT_VARIANT), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}}, hr},
        {mTwice, INVOKE_FUNC, u"First", 6, {}, hr},
        {mTwice, INVOKE_FUNC, u"Second", 7, {}, hr},
        {mOnly, INVOKE_PROPERTYPUT, u"Only", 8, {ParamSpec{u"v", scalar(VT_I4)}}, hr},
    };
}

TEST(FunctionChoice, TheFlagsAndTheAssignedValuePickTheFunction) {
    // The type info starts with a count of one, which attach takes over without adding to it.
    auto info = rt::ComPtr<abi_test::TableTypeInfo>::attach(new abi_test::TableTypeInfo(IID_IChoice, choiceFuncs()));
    auto object = rt::make<Choice>();
    auto collection = rt::Collection::create();
    const rt::Variant number(int32_t(5));
    const rt::Variant anObject(static_cast<IUnknown*>(collection.get()));
    constexpr WORD eitherPut = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    // An object can go to either setter, since put_Item takes a VARIANT: with only
    // DISPATCH_PROPERTYPUT it must reach put, and with both flags putref. The mOnly rows show that
    // a missing kind is an error and is not replaced by the setter that exists.
    const struct {
        const char* name;
        MEMBERID member;
        WORD flags;
        const rt::Variant* value;  // assigned, for a put
        HRESULT expected;
        const char* called;
    } cases[] = {
        {"either assignment of a number", mItem, eitherPut, &number, S_OK, "put"},
        {"either assignment of an object", mItem, eitherPut, &anObject, S_OK, "putref"},
        {"a value assignment of an object", mItem, DISPATCH_PROPERTYPUT, &anObject, S_OK, "put"},
        {"a reference assignment", mItem, DISPATCH_PROPERTYPUTREF, &anObject, S_OK, "putref"},
        {"a read", mItem, DISPATCH_PROPERTYGET, nullptr, S_OK, "get"},
        {"two methods with one id: the first", mTwice, DISPATCH_METHOD, nullptr, S_OK, "first"},
        {"the same, called as method or read", mTwice, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, S_OK, "first"},
        {"either assignment where only put exists", mOnly, eitherPut, &number, S_OK, "only"},
        {"a reference assignment where only put exists", mOnly, DISPATCH_PROPERTYPUTREF, &number,
         DISP_E_MEMBERNOTFOUND, ""},
        {"a read where only put exists", mOnly, DISPATCH_PROPERTYGET, nullptr, DISP_E_MEMBERNOTFOUND, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that an empty name afterwards proves that no method ran.
        object->last.clear();
        rt::Variant arg;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        if (c.value) {
            arg = *c.value;
            // An assignment passes the new value as a named argument whose id is
            // DISPID_PROPERTYPUT: one argument in all, one of them named. Reads and method calls
            // keep the empty parameters.
            params = DISPPARAMS{&arg, &named, 1, 1};
        }
        rt::Variant result;
        EXPECT_EQ(DispInvoke(static_cast<IChoice*>(object.get()), info.get(), c.member, c.flags, &params,
                             result.put(), nullptr, nullptr),
                  c.expected);
        EXPECT_EQ(object->last, c.called);
    }
    EXPECT_EQ(info->outstanding(), 0u) << "every description taken is released";
}

}  // namespace
