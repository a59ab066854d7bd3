// NUVA.dll without its dialog: the window stack is a library of its own (nuva-dialog.so beside
// NUVA.dll), so a server without it must still do everything but Configure, and Configure must
// say what to install. Each case runs a copy of NUVA.dll in a folder of its own, registered
// there, beside what the case puts in place of nuva-dialog.so.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/automation/bindings.hpp"

namespace nuva::test {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    void (*place)(const fs::path& dialogFile);
    const char* reason;  // part of the loader's reason in the description
};

const Case kCases[] = {
    {"Missing", [](const fs::path&) {}, "No such file or directory"},
    {"OfAnotherVersion", [](const fs::path& file) { fs::copy_file(OTHER_VERSION_DIALOG_PATH, file); },
     "is not the dialog of version"},
    {"NotALibrary", [](const fs::path& file) { std::ofstream(file) << "not a library\n"; }, "nuva-dialog.so"},
};

class WithoutTheDialog : public ::testing::TestWithParam<std::tuple<Case, std::unique_ptr<Binding> (*)()>> {
protected:
    void SetUp() override {
        fs::copy_file(NUVA_DLL_PATH, dir_.path() / "NUVA.dll");
        std::get<0>(GetParam()).place(dir_.path() / "nuva-dialog.so");
        ToolRun run = runTool(REGSVR_PATH, {(dir_.path() / "NUVA.dll").string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    TempDir dir_;
    TempRegistry registry_;
};

TEST_P(WithoutTheDialog, ConfigureNamesThePackageAndTheRestWorks) {
    const auto& [c, makeBinding] = GetParam();
    std::unique_ptr<Binding> binding = makeBinding();
    rt::ComPtr<IDispatch> cn = rt::ComPtr<IDispatch>::attach(newConnection());
    ASSERT_TRUE(cn);

    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again, and fails alike
        Outcome out = binding->call(cn.get(), u"Configure", Access::Method, {}, {});
        EXPECT_EQ(out.failure.number, static_cast<HRESULT>(0x80040203)) << std::hex << out.failure.number;
        EXPECT_EQ(rt::toUtf8(out.failure.source), "NUVA.ODBCConnection");
        const std::string description = rt::toUtf8(out.failure.description);
        EXPECT_EQ(description.rfind("Connection dialog not installed: install the package nuva-dialog (", 0), 0u)
            << description;
        EXPECT_NE(description.find(c.reason), std::string::npos) << description;
    }

    rt::Variant connect(u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
                        rt::fromUtf8((dir_.path() / "still.db").string()));
    ASSERT_EQ(binding->call(cn.get(), u"ConnectionStr", Access::Put, {&connect}, {false}).failure.number, S_OK);
    Outcome connected = binding->call(cn.get(), u"DoConnection", Access::Method, {}, {});
    ASSERT_EQ(connected.failure.number, S_OK) << rt::toUtf8(connected.failure.description);
    rt::Variant sql(u"SELECT 'still here' AS t");
    Outcome ds = binding->call(cn.get(), u"OpenDataSet", Access::Method, {&sql}, {false});
    ASSERT_EQ(ds.failure.number, S_OK) << rt::toUtf8(ds.failure.description);
    rt::Variant name(u"t");
    Outcome columns = binding->call(ds.value.pdispVal, u"Columns", Access::Get, {}, {});
    ASSERT_EQ(columns.failure.number, S_OK);
    Outcome column = binding->call(columns.value.pdispVal, u"Item", Access::Get, {&name}, {false});
    ASSERT_EQ(column.failure.number, S_OK);
    EXPECT_EQ(describe(binding->call(column.value.pdispVal, u"Value", Access::Get, {}, {}).value), "BSTR:still here");
    EXPECT_EQ(binding->call(ds.value.pdispVal, u"CloseStmt", Access::Method, {}, {}).failure.number, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutTheDialog,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(earlyBinding, lateBinding)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param)()->name();
                         });

// The window stack is no dependency of NUVA.dll itself.
TEST(NuvaDll, NeedsNoWindowLibrary) {
    ToolRun run = runTool(READELF_PATH, {"-d", NUVA_DLL_PATH});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("(NEEDED)"), std::string::npos) << run.output;
    for (const char* windowLibrary : {"libfltk", "libX", "libfontconfig", "libxcb", "libfreetype"})
        EXPECT_EQ(run.output.find(windowLibrary), std::string::npos) << windowLibrary << " in\n" << run.output;
}

}  // namespace
}  // namespace nuva::test
