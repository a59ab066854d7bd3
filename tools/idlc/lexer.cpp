#include "lexer.hpp"

#include <cctype>

namespace idlc {
namespace {
// The casts matter: the ctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

Lexer::Lexer(std::string source, std::shared_ptr<const std::string> file)
    : src_(std::move(source)), file_(std::move(file)) {}

void Lexer::advance() {
    if (src_[pos_] == '\n') {
        ++line_;
        col_ = 1;
        lineStart_ = true;
    } else {
        ++col_;
        if (!std::isspace(static_cast<unsigned char>(src_[pos_]))) lineStart_ = false;
    }
    ++pos_;
}

void Lexer::skipSpaceAndComments() {
    for (;;) {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(peek()))) advance();
        if (peek() == '/' && peek(1) == '/') {
            while (pos_ < src_.size() && peek() != '\n') advance();
        } else if (peek() == '/' && peek(1) == '*') {
            // Kept so that the error names where the comment opened, not the end of the input.
            Loc start = here();
            advance();
            advance();
            while (pos_ < src_.size() && !(peek() == '*' && peek(1) == '/')) advance();
            if (pos_ >= src_.size()) throw SyntaxError(start, "unterminated comment");
            advance();
            advance();
        } else if (peek() == '#' && lineStart_) {
            Loc start = here();
            // A last line without a newline gives npos, and the whole rest is taken. A # that
            // begins a token later in a line does not get here; next() rejects it as an unexpected
            // character.
            size_t end = src_.find('\n', pos_);
            std::string line = src_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
            if (line.rfind("#pragma", 0) != 0)
                throw SyntaxError(start, "preprocessor directives are not supported (only #pragma lines are skipped)");
            while (pos_ < src_.size() && peek() != '\n') advance();
        } else {
            return;
        }
    }
}

bool Lexer::atGuid() const {
    static constexpr int groups[] = {8, 4, 4, 4, 12};
    size_t at = pos_;
    for (int g = 0; g < 5; ++g) {
        for (int k = 0; k < groups[g]; ++k, ++at)
            if (at >= src_.size() || !isHex(src_[at])) return false;
        if (g < 4) {
            if (at >= src_.size() || src_[at] != '-') return false;
            ++at;
        }
    }
    // The match must end here, so a longer run of hex digits or an identifier is not cut into a
    // GUID.
    return at >= src_.size() || !isIdentChar(src_[at]);
}

Token Lexer::string(Loc loc) {
    std::string out;
    advance();  // opening quote
    for (;;) {
        if (pos_ >= src_.size() || peek() == '\n') throw SyntaxError(loc, "unterminated string");
        char c = peek();
        advance();
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos_ >= src_.size()) throw SyntaxError(loc, "unterminated string");
        char e = peek();
        advance();
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': case '"': case '\'': out += e; break;
        case 'x': {
            int v = 0, n = 0;
            // Takes two digits at most: \x414 gives 4 * 16 + 1 = 65, the letter A, and then a
            // plain 4.
            while (n < 2 && isHex(peek())) {
                v = v * 16 + (std::isdigit(static_cast<unsigned char>(peek())) ? peek() - '0'
                                                                                : (std::tolower(peek()) - 'a' + 10));
                advance();
                ++n;
            }
            if (n == 0) throw SyntaxError(here(), "\\x needs hex digits");
            out += static_cast<char>(v);
            break;
        }
        default: throw SyntaxError(here(), std::string("unknown escape \\") + e);
        }
    }
    // Adjacent literals join, as in C.
    skipSpaceAndComments();
    // The recursive call gathers the further literals, so "ab" "cd" becomes one token with the
    // text abcd and the location of the first.
    if (peek() == '"') {
        Token more = string(here());
        out += more.text;
    }
    return Token{Token::String, out, loc};
}

Token Lexer::number(Loc loc) {
    size_t start = pos_;
    bool real = false;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        advance();
        advance();
        if (!isHex(peek())) throw SyntaxError(loc, "hex number without digits");
        while (isHex(peek())) advance();
    } else {
        while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        // 1.5 is real, but in "1." the dot stays behind as a token of its own.
        if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
            real = true;
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '-' || peek(1) == '+') && std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            real = true;
            advance();
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        }
    }
    // Cut before the suffix is consumed, so 10UL yields the text 10. What still follows, as in
    // 12ab or 1e, is malformed.
    std::string text = src_.substr(start, pos_ - start);
    while (peek() == 'L' || peek() == 'l' || peek() == 'U' || peek() == 'u') advance();
    if (isIdentChar(peek())) throw SyntaxError(loc, "malformed number");
    return Token{real ? Token::Real : Token::Integer, text, loc};
}

Token Lexer::next() {
    skipSpaceAndComments();
    Loc loc = here();
    if (pos_ >= src_.size()) return Token{Token::End, "", loc};
    // Must come first: a GUID can begin like a number or like an identifier, and would be split at
    // its first hyphen.
    if (atGuid()) {
        std::string text = src_.substr(pos_, 36);
        for (int k = 0; k < 36; ++k) advance();
        return Token{Token::Uuid, text, loc};
    }
    char c = peek();
    if (c == 'L' && peek(1) == '"') {
        advance();
        return string(here());
    }
    if (c == '"') return string(loc);
    if (isIdentStart(c)) {
        size_t start = pos_;
        while (isIdentChar(peek())) advance();
        return Token{Token::Ident, src_.substr(start, pos_ - start), loc};
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return number(loc);
    // Tried before the single characters, or << would come out as two tokens.
    static const char* const two[] = {"<<", ">>"};
    for (const char* t : two)
        if (c == t[0] && peek(1) == t[1]) {
            advance();
            advance();
            return Token{Token::Punct, t, loc};
        }
    if (std::string("[](){};,:*=-+~|&^<>/.").find(c) != std::string::npos) {
        advance();
        return Token{Token::Punct, std::string(1, c), loc};
    }
    throw SyntaxError(loc, std::string("unexpected character '") + c + "'");
}

}  // namespace idlc
