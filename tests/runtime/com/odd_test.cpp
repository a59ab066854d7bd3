// Members whose types do not cross are refused without reaching the object; the plain members of
// the same interface, results other than HRESULT included, work through the proxy.
#include <gtest/gtest.h>

#include "autort/object.hpp"
#include "tests/runtime/com/marshal_fixture.hpp"

namespace marshal_test {

// odd.idl's IOdd, as its vtable is.
struct IOdd : IUnknown {
    // Calls find a member by its position in the vtable, so the order here has to match the IDL;
    // swapping two members would send calls to the wrong one.
    virtual HRESULT TakePointer(void* p) = 0;
    virtual HRESULT TakeText(char* text) = 0;
    virtual LONG Twice(LONG x) = 0;
    virtual double Half(double x) = 0;
    virtual HRESULT Plain(LONG x, LONG* y) = 0;
};

}  // namespace marshal_test

RT_DECLARE_IID(marshal_test::IOdd, marshal_test::IID_IOdd);

namespace marshal_test {
namespace {

// Each member counts its calls, and both refused ones would answer S_OK if reached, so an error
// together with a count of 0 can only come from the proxy.
class Odd final : public rt::Implements<Odd, rt::Object, IOdd> {
public:
    HRESULT TakePointer(void*) override {
        ++calls;
        return S_OK;
    }
    HRESULT TakeText(char*) override {
        ++calls;
        return S_OK;
    }
    LONG Twice(LONG x) override {
        ++calls;
        ranOn = threadNumber();
        return 2 * x;
    }
    double Half(double x) override {
        ++calls;
        return x / 2;
    }
    HRESULT Plain(LONG x, LONG* y) override {
        ++calls;
        *y = x + 1;
        return S_OK;
    }
    std::atomic<int> calls{0};
    std::atomic<int> ranOn{0};
};

TEST_F(Marshal, MembersWithTypesThatDoNotCrossAreRefused) {
    rt::ComPtr<Odd> impl;
    IStream* stream = a.run([&] {
        // Made and kept on A; this thread touches impl only inside a.run.
        impl = rt::make<Odd>();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IOdd, static_cast<IOdd*>(impl.get()), &s), S_OK);
        return s;
    });
    rt::ComPtr<IOdd> odd = unmarshal<IOdd>(stream, IID_IOdd);
    ASSERT_TRUE(odd);
    int dummy = 0;
    char text[] = "text";
    EXPECT_EQ(odd->TakePointer(&dummy), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd->TakeText(text), DISP_E_BADVARTYPE);
    EXPECT_EQ(a.run([&] { return impl->calls.load(); }), 0) << "refused before the call";

    // The result is a plain number: read as an HRESULT, -42 would be a failure code, so the proxy
    // has to pass it on unchanged. Half does the same for a floating-point result.
    EXPECT_EQ(odd->Twice(-21), -42);
    EXPECT_EQ(odd->Half(3.0), 1.5);
    LONG y = 0;
    EXPECT_EQ(odd->Plain(41, &y), S_OK);
    EXPECT_EQ(y, 42);
    // Twice noted the number of the thread it ran on, which is A's, so the call really crossed.
    EXPECT_EQ(a.run([&] { return impl->ranOn.load(); }), 1);
    rt::ComPtr<IDispatch> none;
    EXPECT_EQ(odd->QueryInterface(IID_IDispatch, none.putVoid()), E_NOINTERFACE) << "not an Automation object";
    a.run([&] { impl.reset(); });
}

}  // namespace
}  // namespace marshal_test
