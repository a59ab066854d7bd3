// tlbdump's listing of the widget server library, against a golden file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/tools/run_tool.hpp"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// tlbdump with the option on the widget server prints the golden file's text.
void expectGolden(const std::string& option, const std::string& golden) {
    ToolRun run = runTool(shellQuoted(TLBDUMP) + " " + option + " " + shellQuoted(WIDGETS_SERVER));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string expected = readFile(std::string(GOLDEN_DIR) + "/" + golden);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.output, expected);
}

TEST(Tlbdump, ListsTheServerLibraryAsTheGoldenFileDoes) { expectGolden("--version-block", "widgets.tlbdump"); }

// The member reference of a user's guide: one table row per member id, help strings included.
TEST(Tlbdump, MarkdownReferenceAsTheGoldenFileHasIt) { expectGolden("--markdown", "widgets.md"); }

TEST(Tlbdump, TheTypeLibraryFileAndTheLibraryListTheSame) {
    std::string tlb = std::string(TYPELIB_DIR) + "/stdole2.tlb";
    ToolRun file = runTool(shellQuoted(TLBDUMP) + " " + shellQuoted(tlb));
    ToolRun builtin = runTool(shellQuoted(TLBDUMP) + " stdole2.tlb");
    ASSERT_EQ(file.exitCode, 0) << file.output;
    EXPECT_EQ(file.output, builtin.output);
    EXPECT_NE(file.output.find("interface Collection : IDispatch"), std::string::npos);
}

TEST(Tlbdump, FailuresAreExplainedWithAnExitCode) {
    struct Case {
        std::string args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"/nonexistent/x.tlb", 1, "missing, unreadable or without a type library"},
        {shellQuoted(GOLDEN_DIR "/widgets.tlbdump"), 1, "not a type library"},
        {"", 2, "Usage: tlbdump"},
        {"--bogus x", 2, "unknown option --bogus"},
        {"--markdown --version-block x", 2, "Usage: tlbdump"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(shellQuoted(TLBDUMP) + " " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
