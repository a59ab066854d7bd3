// Data sets that a client lets go without CloseStmt, through NUVA.dll and both bindings, as
// scripting clients do: the set is closed and goes, its connection is free again, and whatever
// the client still holds (the set, its Columns, a column, a column's oParent) keeps it open.
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "autort/com.h"
#include "tests/automation/bindings.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's count of live bytes (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace nuva::test {
namespace {

// The count includes the descriptor that the iteration itself holds open on the directory. It is
// there in every measurement, so comparing two counts is still exact.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The first two fields of statm are total and resident size in pages: 2500 resident pages of 4096
// bytes give 10,240,000.
int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Bytes the allocator has handed out and not had back.
int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks are mapped directly and counted in hblkhd, not in uordblks, so the sum is
    // needed to notice them.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

// The parameter is a factory and not a Binding, so each test makes its own, and the list of values
// needs no copy of a unique_ptr.
class ForgottenSets : public ::testing::TestWithParam<std::unique_ptr<Binding> (*)()> {
protected:
    void SetUp() override {
        // The temporary pointer drops its reference at the end of the statement, leaving cn as the
        // connection's one holder here. The test that clears cn depends on this.
        cn = rt::Variant(static_cast<IUnknown*>(rt::ComPtr<IDispatch>::attach(newConnection()).get()));
        ASSERT_EQ(cn.vt, VT_DISPATCH);
        call(cn, u"ConnectionStr", Access::Put,
             {rt::Variant(u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
                          rt::fromUtf8((dir.path() / "forgotten.db").string()))});
        ASSERT_EQ(describe(call(cn, u"DoConnection", Access::Method)), "Bool:True");
        for (const char16_t* sql : {u"CREATE TABLE t (id INTEGER, name VARCHAR(20))", u"INSERT INTO t VALUES (1, 'one')",
                                    u"INSERT INTO t VALUES (2, 'two')"})
            call(cn, u"ExecDirect", Access::Method, {rt::Variant(sql)});
    }

    // A call that must work; its result.
    rt::Variant call(const rt::Variant& object, const char16_t* member, Access access,
                     std::vector<rt::Variant> args = {}) {
        // args was taken by value, so these pointers refer to this function's own variants; the
        // vector must not grow once they are collected.
        std::vector<rt::Variant*> pointers;
        for (rt::Variant& a : args) pointers.push_back(&a);
        rt::ComPtr<IDispatch> target = object.toObject().as<IDispatch>();
        // An EXPECT and an explicit return, because ASSERT macros work only in functions returning
        // void.
        EXPECT_TRUE(target) << rt::toUtf8(member) << " on no object";
        if (!target) return {};
        Outcome out = binding->call(target.get(), member, access, pointers, std::vector<bool>(args.size(), false));
        EXPECT_EQ(out.failure.number, S_OK) << rt::toUtf8(member) << ": " << rt::toUtf8(out.failure.description);
        // out.value is a member, which a return statement would copy without the move.
        return std::move(out.value);
    }

    rt::Variant openNames(const rt::Variant& connection) {
        return call(connection, u"OpenDataSet", Access::Method, {rt::Variant(u"SELECT name, id FROM t ORDER BY id")});
    }
    // The set's Columns collection is a temporary here, so the caller is left holding the column
    // and nothing in between.
    rt::Variant columnOf(const rt::Variant& set, const char16_t* name) {
        return call(call(set, u"Columns", Access::Get), u"Item", Access::Get, {rt::Variant(name)});
    }
    std::string busy(const rt::Variant& connection) { return describe(call(connection, u"Busy", Access::Get)); }

    std::unique_ptr<Binding> binding = GetParam()();
    // Declared before cn and so destroyed after it: the connection lets go of the database file
    // before the directory object goes.
    TempDir dir;
    rt::Variant cn;
};

TEST_P(ForgottenSets, TenThousandLeaveDescriptorsAndMemoryFlatAndTheNextOpenWorks) {
    // An ASSERT inside the lambda leaves only the lambda, so its calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto forget = [&](int times) {
        for (int i = 0; i < times; ++i) {
            {
                // The inner block ends the set's life before busy is asked; the collection and
                // column are temporaries that go even earlier.
                rt::Variant set = openNames(cn);
                ASSERT_EQ(describe(call(columnOf(set, u"name"), u"Value", Access::Get)), "BSTR:one");
            }
            // A set kept open would make the next OpenDataSet wait for ever.
            ASSERT_EQ(busy(cn), "Bool:False") << "after " << i << " sets";
        }
    };
    ASSERT_NO_FATAL_FAILURE(forget(2000));  // the allocator's and the driver's own caches settle
    const size_t descriptors = openDescriptors();
    const int64_t resident = residentBytes();
    const int64_t heap = heapInUse();
    ASSERT_NO_FATAL_FAILURE(forget(10000));
    EXPECT_EQ(openDescriptors(), descriptors);
    // Each set kept would hold about 140 kB: 1.4 GB for these; even 100 bytes a set would show.
    EXPECT_LT(heapInUse() - heap, int64_t(1) << 20) << heapInUse() - heap;
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks resident on purpose (its quarantine).
    EXPECT_LT(residentBytes() - resident, int64_t(16) << 20) << residentBytes() - resident;
#else
    (void)resident;
#endif

    // After 12,000 forgotten sets, one that is held must still work in full: it makes the
    // connection busy, moves to the second row and frees the connection on CloseStmt.
    rt::Variant set = openNames(cn);
    EXPECT_EQ(busy(cn), "Bool:True");
    call(set, u"MoveNext", Access::Method);
    EXPECT_EQ(describe(call(columnOf(set, u"name"), u"Value", Access::Get)), "BSTR:two");
    call(set, u"CloseStmt", Access::Method);
    EXPECT_EQ(busy(cn), "Bool:False");
}

TEST_P(ForgottenSets, AHeldColumnKeepsItsSetOpenAndItsParentMovesAndCloses) {
    // The set is a temporary of this statement, so from here on the column alone keeps it open.
    rt::Variant name = columnOf(openNames(cn), u"name");
    EXPECT_EQ(busy(cn), "Bool:True");
    EXPECT_EQ(describe(call(name, u"Value", Access::Get)), "BSTR:one");
    EXPECT_EQ(describe(call(call(name, u"oParent", Access::Get), u"EOF", Access::Get)), "Bool:False");
    // Each oParent call hands out the set anew, yet the move shows in the column's Value, so it is
    // the same set and not a copy.
    call(call(name, u"oParent", Access::Get), u"MoveNext", Access::Method);
    EXPECT_EQ(describe(call(name, u"Value", Access::Get)), "BSTR:two");
    EXPECT_EQ(describe(call(name, u"FirstRow", Access::Get)), "BSTR:one");
    call(call(name, u"oParent", Access::Get), u"CloseStmt", Access::Method);
    EXPECT_EQ(busy(cn), "Bool:False");
    EXPECT_EQ(describe(call(name, u"Value", Access::Get)), "BSTR:two") << "the column keeps its last value";
}

TEST_P(ForgottenSets, HeldColumnsKeepTheSetOpenUntilTheyGo) {
    rt::Variant columns = call(openNames(cn), u"Columns", Access::Get);
    EXPECT_EQ(busy(cn), "Bool:True");
    EXPECT_EQ(describe(call(columns, u"Count", Access::Get)), "I4:2");
    // Item counts from 1: of the columns name and id, number 2 is id, and its first value reads as
    // the double 1.
    EXPECT_EQ(describe(call(call(columns, u"Item", Access::Get, {rt::Variant(int32_t(2))}), u"Value", Access::Get)),
              "R8:1");
    columns.clear();
    EXPECT_EQ(busy(cn), "Bool:False");
}

TEST_P(ForgottenSets, AColumnMovedToAnotherSetLetsItsFirstSetGo) {
    rt::Variant other = rt::Variant(static_cast<IUnknown*>(rt::ComPtr<IDispatch>::attach(newConnection()).get()));
    // The second connection opens the same database file, so both sets show the same rows.
    call(other, u"ConnectionStr", Access::Put, {call(cn, u"ConnectionStr", Access::Get)});
    call(other, u"DoConnection", Access::Method);

    rt::Variant name = columnOf(openNames(cn), u"name");
    // The new set is a temporary argument; once the call returns, nothing but the column's parent
    // reference holds it.
    call(name, u"oParent", Access::PutRef, {openNames(other)});
    EXPECT_EQ(busy(cn), "Bool:False") << "the column no longer reaches its first set";
    EXPECT_EQ(busy(other), "Bool:True") << "it reaches the set it names now";
    call(call(name, u"oParent", Access::Get), u"MoveNext", Access::Method);
    EXPECT_EQ(describe(call(name, u"Value", Access::Get)), "BSTR:one") << "not among the new set's columns";

    call(name, u"oParent", Access::PutRef, {rt::Variant(static_cast<IUnknown*>(nullptr))});
    EXPECT_EQ(busy(other), "Bool:False");
    EXPECT_EQ(describe(call(name, u"Value", Access::Get)), "BSTR:one");
}

TEST_P(ForgottenSets, AConnectionThatOnlyAForgottenSetHeldGoesWithIt) {
    rt::Variant set = openNames(cn);
    // The set still needs its connection, so clearing the client's variable must not end it;
    // S_FALSE below means that objects are still alive.
    cn.clear();
    EXPECT_EQ(nuvaCanUnload(), S_FALSE);
    EXPECT_EQ(describe(call(columnOf(set, u"name"), u"Value", Access::Get)), "BSTR:one");
    set.clear();
    EXPECT_EQ(nuvaCanUnload(), S_OK) << "set, columns and connection are gone";
}

// Columns tells its set of its releases with code of NUVA.dll, so the library stays loaded while a
// client holds a Columns, even one whose set is closed and gone.
TEST_P(ForgottenSets, ColumnsKeptBeyondItsSetKeepTheLibraryLoaded) {
    rt::Variant columns = call(openNames(cn), u"Columns", Access::Get);
    cn.clear();
    EXPECT_EQ(nuvaCanUnload(), S_FALSE);
    call(call(call(columns, u"Item", Access::Get, {rt::Variant(int32_t(1))}), u"oParent", Access::Get), u"CloseStmt",
         Access::Method);
    EXPECT_EQ(describe(call(columns, u"Count", Access::Get)), "I4:0");
    EXPECT_EQ(nuvaCanUnload(), S_FALSE) << "the closed set's Columns is still held";
    columns.clear();
    EXPECT_EQ(nuvaCanUnload(), S_OK) << "Columns, set and connection are gone";
}

// Runs every test once per binding. The factory is called here just to get the name, which becomes
// the suffix Early or Late.
INSTANTIATE_TEST_SUITE_P(Bindings, ForgottenSets, ::testing::Values(earlyBinding, lateBinding),
                         [](const auto& info) { return std::string(info.param()->name()); });

}  // namespace
}  // namespace nuva::test
