// idlc as a build runs it: good input gives every output, bad input gives file:line:column errors
// and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/tools/run_tool.hpp"

namespace {

// Gives each test a folder of its own, so a missing output file proves that idlc did not write it
// rather than that an old one was cleaned up.
class Idlc : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/idlc-test-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why pattern is a writable array and
        // not a pointer to a literal. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
    }
    // Runs even after a failed assertion in the test body, so the folder does not stay behind.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Empty outputs stands for the default pair, out.tlb and out.h, the two files whose absence
    // the error test checks.
    ToolRun compile(const std::string& source, const std::string& outputs = "") {
        // The unnamed stream is closed at the end of this statement, so the source is fully on
        // disk before idlc starts. Each call overwrites the file of the one before.
        std::ofstream(dir + "/bad.idl") << source;
        std::string out = outputs.empty() ? " --tlb " + shellQuoted(dir + "/out.tlb") + " --header " +
                                                shellQuoted(dir + "/out.h")
                                          : outputs;
        // The -I folder is where importlib("stdole2.tlb") is found; without it, sources that
        // import it could not resolve IDispatch.
        return runTool(shellQuoted(IDLC) + " -I " + shellQuoted(TYPELIB_DIR) + out + " " + shellQuoted(dir + "/bad.idl"));
    }

    // Has no trailing slash; users append "/name".
    std::string dir;
};

// A library around one definition; the definition starts on line 4.
std::string library(const std::string& body, bool imports = true) {
    // Without the import, an empty line takes its place, so the body starts on the same line
    // either way and the expected line numbers hold.
    return "[uuid(11111111-2222-3333-4444-555555555555), version(1.0)]\n"
           "library Bad {\n" +
           std::string(imports ? "    importlib(\"stdole2.tlb\");\n" : "\n") + body + "\n};\n";
}

const char kIface[] = "    [uuid(22222222-2222-3333-4444-555555555555), dual, oleautomation]\n"
                      "    interface I : IDispatch {\n";

TEST_F(Idlc, ErrorsNameTheFileLineAndProblem) {
    // line counts from 1 in the whole generated source, and message needs to be only a part of the
    // output.
    struct Case {
        std::string source;
        int line;
        const char* message;
    };
    // The expected lines follow from the helpers: 4 for a bare definition, 6 for a first member
    // after kIface, 7 for a second. The range cases sit at the edge of 64 bits: 0x100000000
    // squared is 2^64, while -0x100000000 * 0x80000000 is -2^63, which still fits, and only the
    // division by -1 gives 2^63, one too many. Likewise 70000 is beyond a short's 32767.
    const Case cases[] = {
        {"", 1, "no library block"},
        {"library X {", 1, "missing '}' of library X"},
        {"#include <olectl.h>\n" + library(""), 1, "preprocessor directives are not supported"},
        {library("    [helpstring(\"open)] coclass C {};"), 4, "unterminated string"},
        {"[uuid(1234), version(1.0)] library X {};", 1, "malformed uuid"},
        {"[uuid(11111111-2222-3333-4444-555555555555) library X {};", 1, "expected ']', found 'library'"},
        {library("    [uuid(22222222-2222-3333-4444-555555555555), frobnicate] interface I : IDispatch {};"), 4,
         "attribute 'frobnicate' is not allowed on interface I"},
        {library("    [dual] interface I : IDispatch {};"), 4, "interface I needs a uuid"},
        {library("    [uuid(22222222-2222-3333-4444-555555555555)] interface I : IDispatch {};", false), 4,
         "unknown base interface 'IDispatch' (importlib(\"stdole2.tlb\") declares it)"},
        {library(std::string(kIface) + "        HRESULT F([in] Foo x);\n    };"), 6, "unknown type 'Foo'"},
        // Constant expressions stay inside 64 bits and a bounded depth (once undefined behaviour
        // and a stack that could run out).
        {library(std::string(kIface) + "        [id(0x100000000 * 0x100000000)] HRESULT F();\n    };"), 6,
         "constant expression out of range"},
        {library(std::string(kIface) + "        [id(-0x100000000 * 0x80000000 / -1)] HRESULT F();\n    };"), 6,
         "constant expression out of range"},
        {library(std::string(kIface) + "        [id(" + std::string(300, '(') + "1" + std::string(300, ')') +
                 ")] HRESULT F();\n    };"),
         6, "constant expression nested too deeply"},
        // Before any type of the library is known (once a crash: the unknown type read a node that was not there).
        {library(std::string(kIface) + "        Foo F();\n    };"), 6, "unknown type 'Foo'"},
        {library(std::string(kIface) + "        long F();\n    };"), 6, "member F of interface I must return HRESULT"},
        {library(std::string(kIface) + "        [propget] HRESULT P([in] long x);\n    };"), 6,
         "propget member P of interface I needs an [out, retval] last parameter"},
        {library(std::string(kIface) + "        HRESULT F([out, retval] long* r, [in] long x);\n    };"), 6,
         "[retval] must be the last parameter"},
        {library(std::string(kIface) + "        HRESULT F([out] long r);\n    };"), 6, "is [out] and must be a pointer"},
        {library(std::string(kIface) + "        HRESULT F([in, optional] long x);\n    };"), 6,
         "optional without a defaultvalue, which only a VARIANT can be"},
        {library(std::string(kIface) + "        [vararg] HRESULT F([in] long x);\n    };"), 6,
         "vararg member F of interface I needs SAFEARRAY(VARIANT)"},
        {library(std::string(kIface) + "        [id(1)] HRESULT F();\n        [id(1)] HRESULT G();\n    };"), 7,
         "member G of interface I has the id of F"},
        {library(std::string(kIface) + "        HRESULT F([in, defaultvalue(\"x\")] long a);\n    };"), 6,
         "defaultvalue needs an integer for this parameter"},
        {library(std::string(kIface) + "        HRESULT F([in, defaultvalue(70000)] short a);\n    };"), 6,
         "defaultvalue is out of range"},
        {library("    [uuid(33333333-2222-3333-4444-555555555555)] dispinterface D { methods: void F(); };"), 4,
         "member F of dispinterface D needs an id"},
        {library("    [uuid(44444444-2222-3333-4444-555555555555)] coclass C { [default] interface Missing; };"), 4,
         "unknown interface 'Missing' in coclass C"},
        {library("    typedef enum { A } E;\n    typedef enum { B } E;"), 5, "'E' is defined twice"},
        {library("    [uuid(44444444-2222-3333-4444-555555555555), version(-1)] coclass C {};"), 4,
         "version needs the form major.minor"},
        {"[uuid(11111111-2222-3333-4444-555555555555)] library X { importlib(\"nope.tlb\"); };", 1,
         "imported type library \"nope.tlb\" not found"},
        {library("    [uuid(zz)] coclass C {};"), 4, "unknown constant 'zz'"},
    };
    // The cases share one folder, so an output written by one would also fail the cases after it.
    for (const Case& c : cases) {
        ToolRun run = compile(c.source);
        EXPECT_EQ(run.exitCode, 1) << c.source;
        std::string where = dir + "/bad.idl:" + std::to_string(c.line) + ":";
        EXPECT_NE(run.output.find(where), std::string::npos) << "expected " << where << " in: " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << run.output;
        // Both files are checked, since a run that wrote one output before noticing the error
        // would leave just that one.
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.tlb")) << c.source;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.h")) << c.source;
    }
}

TEST_F(Idlc, OneRunReportsEverySemanticError) {
    ToolRun run = compile(library(std::string(kIface) + "        HRESULT F([in] Foo x);\n        long G();\n    };"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(":6:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(":7:"), std::string::npos) << run.output;
}

TEST_F(Idlc, AGoodFileGivesEveryOutput) {
    std::string outs = " --tlb " + shellQuoted(dir + "/w.tlb") + " --header " + shellQuoted(dir + "/w.h") + " --iids " +
                       shellQuoted(dir + "/w_i.c") + " --shim " + shellQuoted(dir + "/w_shim.hpp");
    ToolRun run = runTool(shellQuoted(IDLC) + " -I " + shellQuoted(TYPELIB_DIR) + outs + " " + shellQuoted(WIDGETS_IDL));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // runTool merges standard error into the output, so this also rules out warnings on a good
    // file.
    EXPECT_EQ(run.output, "");
    // Only existence is tested here, not the contents.
    for (const char* f : {"w.tlb", "w.h", "w_i.c", "w_shim.hpp"}) EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
}

TEST_F(Idlc, CommandLineMistakesShowTheUsage) {
    // In turn: no input, an unknown option, two inputs, and two options without their value. The
    // strings go to the shell unquoted, so "a.idl b.idl" arrives as two arguments.
    const std::string cases[] = {"", "--bogus x.idl", "a.idl b.idl", "--tlb", "--version-block"};
    for (const std::string& args : cases) {
        ToolRun run = runTool(shellQuoted(IDLC) + " " + args);
        // Exit code 2 sets command line mistakes apart from errors in the IDL, which give 1.
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_NE(run.output.find("Usage: idlc"), std::string::npos) << run.output;
    }
    // Here the options are complete and only the value 1.x is wrong, so the message must name the
    // expected form.
    ToolRun badVersion = runTool(shellQuoted(IDLC) + " --version-block " + shellQuoted(dir + "/v.bin") +
                                 " --file-version 1.x");
    EXPECT_EQ(badVersion.exitCode, 2);
    EXPECT_NE(badVersion.output.find("expected a version like 1.0.0.710"), std::string::npos) << badVersion.output;
}

}  // namespace
