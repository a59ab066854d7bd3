/*
 * Tests how errors cross a COM boundary: the error object each thread can hold, and the
 * conversions between C++ exceptions, HRESULTs and EXCEPINFO. On the way out, a thrown exception
 * becomes an HRESULT plus an error object left for the calling thread; on the way in, the two are
 * joined again into an rt::Error. Reading a thread's error object also removes it, so a check has
 * to take it once and keep it. The fixture clears it around each test, because tests running on
 * one thread would otherwise see each other's leftovers.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "autort/errorinfo.h"
#include "autort/hresult.hpp"
#include "autort/object.hpp"
#include "autort/shim_support.hpp"
#include "autort/string.hpp"

namespace {

const IID IID_Sample = {0x3C1E7F40, 0x1D2B, 0x4A6E, {0x8F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const IID IID_Other = {0x3C1E7F41, 0x1D2B, 0x4A6E, {0x8F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Neither interface adds a method; they give the compiler two distinct types to tie to the two
// ids.
struct ISample : IUnknown {};
struct IOther : IUnknown {};

}  // namespace

RT_DECLARE_IID(ISample, IID_Sample);
RT_DECLARE_IID(IOther, IID_Other);

namespace {

// The text is set through ICreateErrorInfo and the same object is returned through its reading
// interface. The cast is needed because LPOLESTR is not a pointer to const.
rt::ComPtr<IErrorInfo> makeInfo(const char16_t* description) {
    rt::ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(S_OK, CreateErrorInfo(create.put()));
    create->SetDescription(const_cast<LPOLESTR>(description));
    return create.as<IErrorInfo>();
}

rt::String description(IErrorInfo* info) {
    rt::Bstr text;
    EXPECT_EQ(S_OK, info->GetDescription(text.put()));
    return text.str();
}

// Returns null when the thread has no error object. The object is moved out, so a second call in a
// row finds nothing.
rt::ComPtr<IErrorInfo> takeThreadError() {
    rt::ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.put());
    return info;
}

class ErrorInfoTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, GetErrorInfoHandsOutTheObjectOnceAndClearsTheThread) {
    rt::ComPtr<IErrorInfo> none;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, none.put()));
    EXPECT_EQ(nullptr, none.get());

    rt::ComPtr<IErrorInfo> info = makeInfo(u"first");
    ASSERT_EQ(S_OK, SetErrorInfo(0, info.get()));
    rt::ComPtr<IErrorInfo> got;
    EXPECT_EQ(S_OK, GetErrorInfo(0, got.put()));
    // The very object that was set comes back, not a copy of it.
    EXPECT_EQ(info.get(), got.get());
    rt::ComPtr<IErrorInfo> again;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, again.put()));
    EXPECT_EQ(nullptr, again.get());
}

TEST_F(ErrorInfoTest, SetErrorInfoReplacesAndNullClears) {
    // The temporary pointer is gone at the end of the statement, so the thread has to keep a
    // reference of its own.
    SetErrorInfo(0, makeInfo(u"first").get());
    SetErrorInfo(0, makeInfo(u"second").get());
    rt::ComPtr<IErrorInfo> got = takeThreadError();
    ASSERT_TRUE(got);
    EXPECT_EQ(u"second", description(got.get()));

    SetErrorInfo(0, makeInfo(u"third").get());
    SetErrorInfo(0, nullptr);
    EXPECT_FALSE(takeThreadError());
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnErrorInfo) {
    SetErrorInfo(0, makeInfo(u"main").get());
    bool otherSawNone = false;
    std::thread other([&] {
        rt::ComPtr<IErrorInfo> info;
        // The new thread looks before it sets anything, or it would find its own object. The main
        // thread's object was set earlier and must not be visible here.
        otherSawNone = GetErrorInfo(0, info.put()) == S_FALSE && !info;
        SetErrorInfo(0, makeInfo(u"other").get());  // released when the thread ends
    });
    other.join();
    EXPECT_TRUE(otherSawNone);
    // Still present after the other thread has set its own error and ended.
    rt::ComPtr<IErrorInfo> mine = takeThreadError();
    ASSERT_TRUE(mine);
    EXPECT_EQ(u"main", description(mine.get()));
}

TEST_F(ErrorInfoTest, ErrorObjectKeepsEveryFieldAndReadsUnsetTextAsNull) {
    rt::ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(S_OK, CreateErrorInfo(create.put()));
    rt::ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
    ASSERT_TRUE(info);

    // A pointer that is not null, and is not meant to be followed, shows that GetSource writes
    // null for an unset text and does not merely leave the argument alone.
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, info->GetSource(&text));
    EXPECT_EQ(nullptr, text);
    GUID guid{};
    EXPECT_EQ(S_OK, info->GetGUID(&guid));
    EXPECT_EQ(IID_NULL, guid);

    // Written through create and read back through info, which are two interfaces of one object.
    create->SetGUID(IID_Sample);
    create->SetSource(const_cast<LPOLESTR>(u"Sample.Source"));
    create->SetDescription(const_cast<LPOLESTR>(u"Something failed"));
    create->SetHelpFile(const_cast<LPOLESTR>(u"/help/sample.hlp"));
    create->SetHelpContext(42);

    rt::Bstr source, desc, help;
    DWORD context = 0;
    EXPECT_EQ(S_OK, info->GetGUID(&guid));
    EXPECT_EQ(S_OK, info->GetSource(source.put()));
    EXPECT_EQ(S_OK, info->GetDescription(desc.put()));
    EXPECT_EQ(S_OK, info->GetHelpFile(help.put()));
    EXPECT_EQ(S_OK, info->GetHelpContext(&context));
    EXPECT_EQ(IID_Sample, guid);
    EXPECT_EQ(u"Sample.Source", source.str());
    EXPECT_EQ(u"Something failed", desc.str());
    EXPECT_EQ(u"/help/sample.hlp", help.str());
    EXPECT_EQ(42u, context);
    EXPECT_EQ(E_POINTER, info->GetSource(nullptr));
}

// What reaches the client for each kind of exception a natural member may throw.
struct ThrownCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*raise)();
    HRESULT hr;
    const char16_t* source;
    const char16_t* description;
};

// Numbers from 1 to 0xFFFF go into the low half of 0x800A0000, so 9 becomes 0x800A0009. A number
// that already has the top bit set passes unchanged. 0x10000 is past the platform range and only
// gains the top bit, giving 0x80010000. Zero becomes E_FAIL, since passing it on would read as
// success. The text of a standard exception is read as UTF-8: the bytes C3 A9 arrive as U+00E9. A
// thrown value of some other type, such as the int 42, gives E_UNEXPECTED.
const ThrownCase thrownCases[] = {
    {"platform error", [] { throw rt::Error(9, u"Subscript out of range"); }, HRESULT(0x800A0009),
     u"Default.Source", u"Subscript out of range"},
    {"platform error without a text", [] { throw rt::Error(13, u""); }, HRESULT(0x800A000D), u"Default.Source",
     u"Type mismatch"},
    {"largest platform number", [] { throw rt::Error(0xFFFF, u"x"); }, HRESULT(0x800AFFFF), u"Default.Source", u"x"},
    {"component number with its source",
     [] { throw rt::Error(int32_t(0x80040020), u"Busy", u"Comp.Class"); }, HRESULT(0x80040020), u"Comp.Class",
     u"Busy"},
    {"HRESULT-like number", [] { throw rt::Error(int32_t(0x80020009), u"d"); }, HRESULT(0x80020009),
     u"Default.Source", u"d"},
    {"number past the platform range", [] { throw rt::Error(0x10000, u"d"); }, HRESULT(0x80010000),
     u"Default.Source", u"d"},
    {"number zero", [] { throw rt::Error(0, u"d"); }, E_FAIL, u"Default.Source", u"d"},
    {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, u"Default.Source", u"Out of memory"},
    {"standard exception", [] { throw std::runtime_error("disk \xc3\xa9jected"); }, E_FAIL, u"Default.Source",
     u"disk \u00e9jected"},
    {"foreign exception", [] { throw 42; }, E_UNEXPECTED, u"Default.Source", u"Unexpected error"},
};

TEST_F(ErrorInfoTest, HresultFromExceptionSetsNumberSourceAndDescription) {
    for (const ThrownCase& c : thrownCases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = S_OK;
        try {
            c.raise();
        } catch (...) {
            // The exception is not passed as an argument; the function works from the one being
            // handled, so it has to be called inside a catch block.
            hr = rt::hresultFromException(IID_Sample, u"Default.Source");
        }
        EXPECT_EQ(c.hr, hr);
        // Taking the object also empties the thread for the next row, so no row can pass on the
        // result of the one before.
        rt::ComPtr<IErrorInfo> info = takeThreadError();
        ASSERT_TRUE(info);
        GUID guid{};
        rt::Bstr source, help;
        // Starts at 7 so that the 0 checked below must have been written by GetHelpContext.
        DWORD context = 7;
        info->GetGUID(&guid);
        info->GetSource(source.put());
        info->GetHelpFile(help.put());
        info->GetHelpContext(&context);
        EXPECT_EQ(IID_Sample, guid);
        EXPECT_EQ(rt::String(c.source), source.str());
        EXPECT_EQ(rt::String(c.description), description(info.get()));
        EXPECT_EQ(nullptr, help.get());
        EXPECT_EQ(0u, context);
    }
}

TEST_F(ErrorInfoTest, ErrorSurvivesTheRoundTripThroughHresultAndErrorInfo) {
    // The two rows take different paths: 13 travels as 0x800A000D and has to be cut back to 13,
    // while 0x80040009 keeps its value both ways.
    const rt::Error sent[] = {rt::Error(13, u"Type mismatch", u"A.B"),
                              rt::Error(int32_t(0x80040009), u"Re-raised", u"NUVA.X")};
    for (const rt::Error& e : sent) {
        HRESULT hr;
        try {
            throw e;
        } catch (...) {
            // Both errors carry a source, so this default must not appear in the result.
            hr = rt::hresultFromException(IID_Sample, u"Default");
        }
        rt::Error back = rt::errorFromHResult(hr);
        EXPECT_EQ(e.number(), back.number());
        EXPECT_EQ(e.source(), back.source());
        EXPECT_EQ(e.description(), back.description());
        EXPECT_FALSE(takeThreadError()) << "errorFromHResult consumes the error info";
    }
}

TEST_F(ErrorInfoTest, ErrorFromHresultWithoutErrorInfoDescribesTheCode) {
    // The fixture left no error object, so number and text must come from the code alone. The low
    // half of 0x800A0006 gives 6 and its usual message; a code outside that range, like the next
    // one, stays whole and is described by its hexadecimal value.
    rt::Error platform = rt::errorFromHResult(HRESULT(0x800A0006));
    EXPECT_EQ(6, platform.number());
    EXPECT_EQ(u"Overflow", platform.description());
    rt::Error other = rt::errorFromHResult(DISP_E_UNKNOWNNAME);
    EXPECT_EQ(DISP_E_UNKNOWNNAME, other.number());
    EXPECT_EQ(u"Automation error 0x80020006", other.description());
}

// Implements both interfaces but declares error info for ISample only, which gives the test a
// supported and an unsupported id on one object.
class Supporting final : public rt::Implements<Supporting, rt::Object, ISample, IOther, rt::SupportErrorInfoFor<ISample>> {};

TEST_F(ErrorInfoTest, ErrorInfoIsReadOnlyForInterfacesThatSupportIt) {
    rt::ComPtr<Supporting> obj = rt::make<Supporting>();
    rt::ComPtr<ISupportErrorInfo> support = obj.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_Sample));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_Other));

    rt::setErrorInfo(IID_Sample, u"Src", u"Told");
    // Given an object and an interface id, the conversion trusts the thread's error object only if
    // the object says it supports error info for that id.
    rt::Error told = rt::errorFromHResult(E_FAIL, static_cast<ISample*>(obj.get()), IID_Sample);
    EXPECT_EQ(u"Told", told.description());

    rt::setErrorInfo(IID_Other, u"Src", u"Stale");
    // The pointer is the same as before; the id is now one the object does not vouch for. The
    // waiting text is therefore passed over and the description is built from E_FAIL, 0x80004005.
    rt::Error stale = rt::errorFromHResult(E_FAIL, static_cast<ISample*>(obj.get()), IID_Other);
    EXPECT_EQ(u"Automation error 0x80004005", stale.description());
    EXPECT_FALSE(takeThreadError()) << "a stale error info is discarded";
}

// A callee may leave EXCEPINFO empty and supply this function instead, to be run only if the
// caller wants the details.
HRESULT deferredFill(EXCEPINFO* info) {
    info->scode = HRESULT(0x800A000D);
    info->bstrDescription = SysAllocString(u"Type mismatch");
    return S_OK;
}

TEST_F(ErrorInfoTest, ErrorFromInvokeTakesTheExcepinfo) {
    EXCEPINFO info{};
    info.scode = HRESULT(0x80040021);
    info.bstrSource = SysAllocString(u"NUVA.ODBCConnection");
    info.bstrDescription = SysAllocString(u"Failed");
    // The conversion takes over the strings in the structure and sets their fields to null, as
    // checked below, so the caller has nothing left to free.
    rt::Error e = rt::errorFromInvoke(DISP_E_EXCEPTION, info);
    EXPECT_EQ(int32_t(0x80040021), e.number());
    EXPECT_EQ(u"NUVA.ODBCConnection", e.source());
    EXPECT_EQ(u"Failed", e.description());
    EXPECT_EQ(nullptr, info.bstrSource);
    EXPECT_EQ(nullptr, info.bstrDescription);

    // Everything but the function pointer is zero, so 13 and its text can only appear if the
    // conversion ran the function before reading the fields.
    EXCEPINFO deferred{};
    deferred.pfnDeferredFillIn = deferredFill;
    rt::Error filled = rt::errorFromInvoke(DISP_E_EXCEPTION, deferred);
    EXPECT_EQ(13, filled.number());
    EXPECT_EQ(u"Type mismatch", filled.description());

    // For a result other than DISP_E_EXCEPTION the structure carries no details, and the number
    // comes from the HRESULT itself.
    EXCEPINFO unused{};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, rt::errorFromInvoke(DISP_E_UNKNOWNNAME, unused).number());
}

}  // namespace
