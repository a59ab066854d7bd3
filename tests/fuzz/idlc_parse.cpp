// The IDL compiler's front end on any text, as idlc's main runs it: a text is refused with a
// syntax error or with diagnostics, or it compiles into a library that the image writer accepts
// (save for text that is not UTF-8, which the writer reports),
// whose header, definitions and shims are written or refused with an error, and whose image
// reads back the same.
#include <string>

#include "codegen.hpp"
#include "compile.hpp"
#include "parser.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::scratchDir() + "/input.idl";
    idlc::Diagnostics diag;
    std::optional<idlc::Compiled> compiled;
    try {
        idlc::IdlFile file = idlc::parse(source, path);
        // Imports are found where the build keeps stdole2.tlb and widgets.tlb.
        compiled = idlc::compile(file, path, {FUZZ_TYPELIB_DIR, FUZZ_WIDGETS_DIR}, diag);
    } catch (const idlc::SyntaxError&) {
        return 0;
    }
    check(compiled.has_value() != diag.failed(), "a compilation both failed and succeeded");
    if (!compiled) return 0;

    idlc::HeaderNames names;
    names.header = "input.h";
    try {
        // As main does: a writer that cannot express the library (a type without a natural C++
        // form in the shims...) refuses with an exception, which idlc reports.
        idlc::writeHeader(*compiled);
        idlc::writeDefinitions(*compiled, names);
        idlc::writeShims(*compiled, names);
    } catch (const std::exception&) {
    }
    std::vector<uint8_t> image;
    try {
        image = rt::tlb::write(compiled->lib);
    } catch (const std::invalid_argument& e) {
        // Text built from \x escapes that is not UTF-8 is left to the writer, which names the
        // type and the text; idlc reports it as an error. Any other refusal is a rule the
        // compiler missed.
        std::string what = e.what();
        if (what.ends_with("is not UTF-8")) return 0;
        fuzz::fail("the compiler accepted a library the image writer refuses: " + what);
    }
    rt::tlb::ReadError err{};
    auto back = rt::tlb::read(image, &err);
    check(back.has_value(), "a compiled library's image does not read: " + err.what);
    check(rt::tlb::write(*back) == image, "a compiled library's image reads back different");
    return 0;
}
