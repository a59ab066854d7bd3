// idlc: compiles an IDL file into the ABI header, its definitions file, the C++ shim templates
// and the binary type library; or writes a version block (see version_block.hpp).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "codegen.hpp"
#include "parser.hpp"
#include "version_block.hpp"

namespace {

// Kept apart from the help text because a usage error prints only this part, to stderr; --help
// prints both to stdout.
const char kUsage[] =
    "Usage: idlc [-I DIR]... [--header FILE] [--iids FILE] [--shim FILE] [--tlb FILE] INPUT.idl\n"
    "  or:  idlc --version-block FILE [--file-version A.B.C.D] [--product-version A.B.C.D] [KEY=VALUE]...\n";
const char kHelp[] =
    "\n"
    "Compiles an Automation IDL file into its ABI header, the file of its GUIDs, the C++ shim\n"
    "templates and the binary type library; or writes a version resource block.\n"
    "\n"
    "  -I dir          also look for importlib files in dir (after the IDL file's folder)\n"
    "  --header        the C and C++ header of the interfaces, classes and enumerations\n"
    "  --iids          the C file that defines the GUIDs the header declares\n"
    "  --shim          the C++ shim templates that map each vtable entry to a natural member\n"
    "  --header-name   how --iids and --shim include the header (default: its file name)\n"
    "  --tlb           the binary type library\n"
    "  --version-block the version resource block, from the versions and KEY=VALUE strings\n"
    "  --language N, --codepage N\n"
    "                  the version block's language and code page (default 0 and 0)\n"
    "  -h, --help      this help\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 done, 1 an error in the IDL file or a file not written, 2 usage.\n";

bool writeFile(const std::string& path, const std::string& text) {
    // Written beside the target and renamed, so that a failed run never leaves half a file.
    std::string tmp = path + ".tmp";
    {
        // Binary mode keeps newline translation from changing the bytes of the type library and
        // the version block, which also pass through here.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            std::cerr << "idlc: cannot write " << path << "\n";
            return false;
        }
    }
    // The block above has closed the stream by now; some platforms refuse to rename an open file.
    // The rename replaces an existing target, and the error_code form reports failure here instead
    // of throwing.
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::cerr << "idlc: cannot write " << path << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// Reads the whole command line again under its own set of options. Bad arguments throw
// std::invalid_argument, which main() turns into the usage text and exit status 2.
int versionBlock(int argc, char** argv) {
    idlc::VersionBlock block;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read the value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--version-block") out = value();
        else if (a == "--file-version") block.fileVersion = idlc::parseVersionQuad(value());
        else if (a == "--product-version") block.productVersion = idlc::parseVersionQuad(value());
        else if (a == "--language") block.language = idlc::parseNumber16(value());
        else if (a == "--codepage") block.codePage = idlc::parseNumber16(value());
        else if (auto eq = a.find('='); eq != std::string::npos && eq > 0 && a[0] != '-')
            block.strings.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        else throw std::invalid_argument("unexpected argument " + a);
    }
    // Reached with an empty name only when the option was given an empty value.
    if (out.empty()) throw std::invalid_argument("--version-block needs an output file");
    std::vector<uint8_t> bytes = idlc::encodeVersionBlock(block);
    return writeFile(out, std::string(bytes.begin(), bytes.end())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The whole command line is searched first, so the option that selects this mode need not
        // come first.
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == "--version-block") return versionBlock(argc, argv);

        std::vector<std::string> includes;
        std::string input, header, iids, shim, tlb, headerName;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            // Must be tested before the prefix form below, which "-I" alone would also match,
            // adding an empty folder. The prefix form takes "-Idir" as "dir".
            if (a == "-I") includes.push_back(value());
            else if (a.rfind("-I", 0) == 0) includes.push_back(a.substr(2));
            else if (a == "--header") header = value();
            else if (a == "--iids") iids = value();
            else if (a == "--shim") shim = value();
            else if (a == "--tlb") tlb = value();
            else if (a == "--header-name") headerName = value();
            else if (a == "-h" || a == "--help") {
                std::cout << kUsage << kHelp;
                return 0;
            } else if (a == "--version") {
                // The version macro must expand to a string literal, since it is joined to its
                // neighbours at compile time.
                std::cout << "idlc (NUVA) " NUVA_VERSION "\n";
                return 0;
            } else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
            else if (input.empty()) input = a;
            else throw std::invalid_argument("more than one input file");
        }
        if (input.empty()) throw std::invalid_argument("no input file");

        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::cerr << "idlc: cannot open " << input << "\n";
            return 1;
        }
        // Streaming an empty file sets the fail bit on `source`, but str() still gives an empty
        // text, so the parser gets to judge it.
        std::stringstream source;
        source << in.rdbuf();

        idlc::Diagnostics diag;
        std::optional<idlc::Compiled> compiled;
        // A syntax error arrives as one exception and ends the run with its single message;
        // semantic errors are gathered in `diag` and printed together below. Both give exit status
        // 1.
        try {
            idlc::IdlFile file = idlc::parse(source.str(), input);
            compiled = idlc::compile(file, input, includes, diag);
        } catch (const idlc::SyntaxError& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
        if (!compiled) {
            for (const std::string& m : diag.messages()) std::cerr << m << "\n";
            return 1;
        }
        idlc::HeaderNames names;
        // An explicit --header-name is used as written. Otherwise "out/api.h" from --header gives
        // "api.h", and with neither, "idl/shapes.idl" gives "shapes.h".
        names.header = !headerName.empty() ? headerName
                       : !header.empty()   ? std::filesystem::path(header).filename().string()
                                           : std::filesystem::path(input).stem().string() + ".h";
        // Generate everything before writing anything.
        std::string headerText, iidsText, shimText;
        std::vector<uint8_t> image;
        try {
            if (!header.empty()) headerText = idlc::writeHeader(*compiled);
            if (!iids.empty()) iidsText = idlc::writeDefinitions(*compiled, names);
            if (!shim.empty()) shimText = idlc::writeShims(*compiled, names);
            // Runs even without --tlb, so a library that cannot be encoded fails the run whichever
            // outputs were asked for.
            image = rt::tlb::write(compiled->lib);
        } catch (const std::exception& e) {
            std::cerr << input << ": error: " << e.what() << "\n";
            return 1;
        }
        bool ok = true;
        // writeFile() stands before `&& ok` so that it runs even after an earlier failure; the
        // other way round, one failed file would keep the remaining ones from being written.
        if (!header.empty()) ok = writeFile(header, headerText) && ok;
        if (!iids.empty()) ok = writeFile(iids, iidsText) && ok;
        if (!shim.empty()) ok = writeFile(shim, shimText) && ok;
        if (!tlb.empty()) ok = writeFile(tlb, std::string(image.begin(), image.end())) && ok;
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        // Exceptions not handled above end here, among them each std::invalid_argument thrown
        // while reading the arguments.
        std::cerr << "idlc: " << e.what() << "\n" << kUsage;
        return 2;
    }
}
