// Tokens of the IDL subset. A GUID (8-4-4-4-12 hex digits) is one token, so that uuid(...) needs
// no special scanning; comments and "#pragma" lines are skipped.
#pragma once

#include <memory>
#include <string>

#include "diagnostics.hpp"

namespace idlc {

struct Token {
    enum Kind { End, Ident, Integer, Real, String, Uuid, Punct } kind = End;
    std::string text;  // identifier, number as written, string contents, GUID, or the punctuator
    Loc loc;

    bool is(Kind k, const char* t) const { return kind == k && text == t; }
    bool punct(const char* t) const { return is(Punct, t); }
    bool ident(const char* t) const { return is(Ident, t); }
};

class Lexer {
public:
    Lexer(std::string source, std::shared_ptr<const std::string> file);
    Token next();

private:
    void skipSpaceAndComments();
    bool atGuid() const;
    char peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    void advance();
    Loc here() const { return Loc{file_, line_, col_}; }
    Token string(Loc loc);
    Token number(Loc loc);

    std::string src_;
    std::shared_ptr<const std::string> file_;
    size_t pos_ = 0;
    int line_ = 1;
    int col_ = 1;
    bool lineStart_ = true;
};

}  // namespace idlc
