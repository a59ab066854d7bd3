/*
 * Turns registry text into changes on a Tree and a Tree back into text. Parsing is one pass over
 * the lines: a key line creates or deletes a key, and the value lines after it act on that current
 * key until the next key line. Changes go into the caller's tree as they are read, so when a
 * RegistryError is thrown, the lines before the bad one have already been applied. Writing walks
 * the tree depth first, appending to one string and escaping the same two characters that the
 * parser unescapes.
 */
#include "registry/reg_text.hpp"

#include <cstdio>

namespace rt::reg {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr size_t kWrapColumn = 76;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 1..8 hex digits from the front of s.
bool takeHex32(std::string_view& s, uint32_t& value) {
    size_t n = 0;
    value = 0;
    while (n < s.size() && hexDigit(s[n]) >= 0) {
        // A ninth digit is refused rather than shifting the first one out of 32 bits, so leading
        // zeros count towards the limit too.
        if (n == 8) return false;
        // Each digit moves the earlier ones up four bits: "2a" gives 2, then 2 * 16 + 10 = 42.
        value = (value << 4) | uint32_t(hexDigit(s[n]));
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

// Keeps a view of the text and references to the source name and the tree, so all three must
// outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const std::string& source, Tree& tree) : text_(text), source_(source), tree_(tree) {}

    void run() {
        // The mark has to go before the first line is read, or the comparison with the header
        // would fail.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
        bool sawHeader = false;
        std::string_view line;
        while (nextLine(line)) {
            std::string_view body = trimRight(trimLeft(line));
            if (body.empty()) continue;
            // Tested before comments are skipped: blank lines may precede the header, a ';' line
            // may not.
            if (!sawHeader) {
                if (body != kHeader) fail("the file does not start with " + std::string(kHeader));
                sawHeader = true;
                continue;
            }
            if (body.front() == ';') continue;
            if (body.front() == '[') {
                keyLine(body);
            } else if (body.front() == '@' || body.front() == '"') {
                valueLine(body);
            } else {
                fail("neither a key nor a value");
            }
        }
        // A file of blank lines only is an empty registry.
    }

private:
    // lineNo_ is the last line read, so an error in continued hex data names the last continuation
    // line, not the line where the value began.
    [[noreturn]] void fail(const std::string& problem) const {
        throw RegistryError(REGDB_E_READREGDB,
                            "malformed registry file " + source_ + ", line " + std::to_string(lineNo_) + ": " + problem);
    }

    bool nextLine(std::string_view& line) {
        // A newline at the very end starts no further line: after "abc\n" pos_ is 4, the size of
        // the text.
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) {
            // Counted before failing, so that the message names this line and not the one before
            // it.
            ++lineNo_;
            fail("NUL character");
        }
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    void keyLine(std::string_view body) {
        // This also catches a lone "[", so body has at least two characters when the brackets are
        // cut off below.
        if (body.back() != ']') fail("key line without a closing ']'");
        std::string_view path = body.substr(1, body.size() - 2);
        bool remove = !path.empty() && path.front() == '-';
        if (remove) path.remove_prefix(1);
        std::vector<std::string> names;
        std::string problem;
        // Abbreviated roots such as HKCR are refused in a file, while Registry::State::names
        // accepts them from callers.
        if (!splitKeyPath(path, false, names, problem)) fail(problem);
        if (remove) {
            if (names.size() == 1) fail("a root key cannot be deleted");
            // The result is ignored: deleting a key that does not exist is no error.
            tree_.remove(names);
            // The current key may have been inside the deleted subtree. Value lines are now errors
            // until another key line creates or finds a key.
            current_ = nullptr;
        } else {
            // Keys are held by unique_ptr, so this address stays good while the map around the key
            // changes.
            current_ = &tree_.create(names);
        }
        haveKey_ = !remove;
    }

    // Name of a quoted string at the front of s (s starts at the opening quote); s is left after
    // the closing quote.
    std::string takeQuoted(std::string_view& s) {
        std::string out;
        size_t i = 1;
        while (true) {
            if (i >= s.size()) fail("unterminated string");
            char c = s[i];
            if (c == '"') break;
            if (c == '\\') {
                if (i + 1 >= s.size()) fail("unterminated string");
                char e = s[i + 1];
                if (e != '\\' && e != '"') fail(std::string("unknown escape \\") + e);
                out.push_back(e);
                i += 2;
                continue;
            }
            out.push_back(c);
            ++i;
        }
        s.remove_prefix(i + 1);
        return out;
    }

    void valueLine(std::string_view body) {
        if (!haveKey_) fail("a value outside any key");
        std::string name;
        std::string_view rest = body;
        // '@' leaves the name empty, which is how the default value is stored; a quoted empty name
        // reaches the same value.
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            name = takeQuoted(rest);
        }
        rest = trimLeft(rest);
        if (rest.empty() || rest.front() != '=') fail("missing '=' after the value name");
        rest = trimLeft(rest.substr(1));
        if (rest == "-") {
            current_->deleteValue(name);
            return;
        }
        current_->setValue(name, data(rest));
    }

    // The prefix picks which alternative of RegValue is returned. Prefixes are matched in lower
    // case only, and anything left after the data is an error.
    RegValue data(std::string_view rest) {
        if (!rest.empty() && rest.front() == '"') {
            std::string value = takeQuoted(rest);
            if (!trimLeft(rest).empty()) fail("text after the closing quote");
            return value;
        }
        if (rest.substr(0, 6) == "dword:") {
            rest.remove_prefix(6);
            uint32_t value = 0;
            if (!takeHex32(rest, value) || !trimLeft(rest).empty()) fail("a dword needs 1 to 8 hex digits");
            return value;
        }
        if (rest.substr(0, 3) == "hex") return binary(rest.substr(3));
        fail("unknown kind of value");
    }

    RegBinary binary(std::string_view rest) {
        RegBinary out;
        if (!rest.empty() && rest.front() == '(') {
            rest.remove_prefix(1);
            if (!takeHex32(rest, out.type) || rest.empty() || rest.front() != ')') fail("bad hex(type)");
            rest.remove_prefix(1);
        }
        if (rest.empty() || rest.front() != ':') fail("missing ':' after hex");
        rest.remove_prefix(1);
        // Join continuation lines: each one but the last ends with '\'.
        std::string joined(trimRight(rest));
        // Continuation lines are taken straight from nextLine, so run() never sees them, and blank
        // or ';' lines among them are not skipped. The test repeats on the joined text because the
        // appended line may end in '\' as well.
        while (!joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            std::string_view next;
            if (!nextLine(next)) fail("hex data continued past the end of the file");
            joined.append(trimRight(trimLeft(next)));
        }
        std::string_view bytes = trimLeft(joined);
        // "hex:" with nothing after it is a valid value of zero bytes.
        if (bytes.empty()) return out;
        while (true) {
            bytes = trimLeft(bytes);
            // Each byte needs exactly two digits, so "1,2" fails here. So does a trailing comma as
            // in "01,", because nothing is left to read after it.
            if (bytes.size() < 2 || hexDigit(bytes[0]) < 0 || hexDigit(bytes[1]) < 0) fail("bad hex byte");
            out.bytes.push_back(uint8_t(hexDigit(bytes[0]) * 16 + hexDigit(bytes[1])));
            bytes = trimLeft(bytes.substr(2));
            if (bytes.empty()) break;
            if (bytes.front() != ',') fail("hex bytes must be separated by ','");
            bytes.remove_prefix(1);
        }
        return out;
    }

    std::string_view text_;
    const std::string& source_;
    Tree& tree_;
    size_t pos_ = 0;
    size_t lineNo_ = 0;
    // Points into tree_; null before the first key line and after a deletion, just when haveKey_
    // is false.
    Key* current_ = nullptr;
    bool haveKey_ = false;
};

// Line breaks and NUL pass through unescaped and would break the line format; Registry::setValue
// refuses them in names and strings beforehand.
void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendBinary(std::string& out, const RegBinary& value) {
    char buf[24];
    if (value.type == 3) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        out += buf;
    }
    // Characters already on the current line, value name included. With no newline in out, rfind
    // gives npos, and adding 1 wraps to 0, the start of the text.
    size_t column = out.size() - (out.rfind('\n') + 1);
    for (size_t i = 0; i < value.bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", value.bytes[i]);
        out += buf;
        column += 2;
        if (i + 1 < value.bytes.size()) {
            out.push_back(',');
            ++column;
            if (column >= kWrapColumn) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

void appendValue(std::string& out, const std::string& name, const RegValue& value) {
    if (name.empty()) {
        out.push_back('@');
    } else {
        appendQuoted(out, name);
    }
    out.push_back('=');
    if (const auto* s = std::get_if<std::string>(&value)) {
        appendQuoted(out, *s);
    } else if (const auto* d = std::get_if<uint32_t>(&value)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", *d);
        out += buf;
    } else {
        appendBinary(out, std::get<RegBinary>(value));
    }
    out.push_back('\n');
}

// The key line is written even when the key has no values, so empty keys survive a round trip.
void appendKey(std::string& out, const std::string& path, const Key& key) {
    out += '[' + path + "]\n";
    // The default value first, as regedit writes it.
    for (const auto& [name, value] : key.values)
        if (name.empty()) appendValue(out, name, value);
    for (const auto& [name, value] : key.values)
        if (!name.empty()) appendValue(out, name, value);
    out.push_back('\n');
    for (const auto& [name, sub] : key.subkeys) appendKey(out, path + '\\' + name, *sub);
}

}  // namespace

void parseRegText(std::string_view text, const std::string& source, Tree& tree) { Parser(text, source, tree).run(); }

std::string formatRegText(const Tree& tree) {
    std::string out(kHeader);
    out += "\n\n";
    // The top key has no name and gets no line of its own; output starts with the roots below it.
    for (const auto& [name, root] : tree.top().subkeys) appendKey(out, name, *root);
    return out;
}

}  // namespace rt::reg
