// Every tool answers --help and --version on standard output, as help2man reads them for the
// manual pages, and its version is the project's.
#include <gtest/gtest.h>

#include "tests/tools/run_tool.hpp"

namespace {

TEST(Tools, HelpAndVersionGoToStandardOutput) {
    const std::pair<const char*, const char*> tools[] = {{"regsvr", REGSVR}, {"tlbdump", TLBDUMP}, {"idlc", IDLC}};
    for (const auto& [name, path] : tools) {
        SCOPED_TRACE(name);
        ToolRun help = runTool(shellQuoted(path) + " --help 2>/dev/null");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.output.rfind(std::string("Usage: ") + name + " ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("  --version "), std::string::npos) << help.output;
        ToolRun version = runTool(shellQuoted(path) + " --version 2>/dev/null");
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, std::string(name) + " (NUVA) " NUVA_VERSION "\n");
    }
}

}  // namespace
