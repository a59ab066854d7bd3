#include "connection/sql_lexer.h"

#include <algorithm>

namespace nuva {

namespace {

using rt::StringView;

constexpr size_t npos = StringView::npos;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80; }
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

Place quotedPlace(char16_t quote, bool backslashEscapes = false) {
    Place p;
    p.kind = Place::Quoted;
    p.quote = quote;
    p.backslashEscapes = backslashEscapes;
    return p;
}

Place placeOf(Place::Kind kind) {
    Place p;
    p.kind = kind;
    return p;
}

// One pass over the text, left to right, the way the dialect's server reads it: what a character
// starts is its class in the dialect's table, and what differs beyond that the dialect's features.
class Lexer {
public:
    Lexer(StringView sql, const LiteralRules& rules)
        : s(sql), n(sql.size()), r(rules), f(dialectOf(rules.dialect).lexical) {}

    std::vector<Placeholder> run() {
        code(false);
        return std::move(found);
    }

    // Where each ";" that ends a statement with another after it stands, in order.
    const std::vector<size_t>& statementEnds() const { return ends; }

private:
    // The character at k, or 0 past the end.
    char16_t at(size_t k) const { return k < n ? s[k] : u'\0'; }
    bool pairAt(size_t k, char16_t a, char16_t b) const { return k + 1 < n && s[k] == a && s[k + 1] == b; }

    void note(size_t offset, Place place) {
        if (refusing > 0 || ambiguous) place = placeOf(Place::NoSafeForm);
        found.push_back({offset, place});
    }

    // Whether a line comment starts at k: "--" (where the dialect asks for it, followed by a blank
    // or a control character) or "#".
    bool lineCommentAt(size_t k) const {
        if (f.classOf(at(k)) == CharClass::Hash) return true;
        if (!pairAt(k, u'-', u'-')) return false;
        return !f.dashCommentNeedsBlank || k + 2 >= n || s[k + 2] <= 0x20 || s[k + 2] == 0x7F;
    }
    bool executableCommentAt(size_t k) const {
        return f.executableComments && pairAt(k, u'/', u'*') &&
               (at(k + 2) == u'!' || (at(k + 2) == u'M' && at(k + 3) == u'!'));
    }
    bool endsLine(char16_t c) const { return c == u'\n' || (f.carriageReturnEndsLine && c == u'\r'); }

    // Code to the end of the text or, inside an executable comment, up to and past its "*/".
    void code(bool untilCommentEnd) {
        while (i < n) {
            const char16_t c = s[i];
            if (untilCommentEnd && pairAt(i, u'*', u'/')) {
                i += 2;
                return;
            }
            switch (f.classOf(c)) {
            case CharClass::Placeholder: {
                Place p;
                p.backslashEscapes = r.backslashEscapes;
                p.literalFollows = f.literalContinues && (at(i + 1) == u'\'' || continuation(i + 1) != npos);
                note(i++, p);
                break;
            }
            case CharClass::String:
                ++i;
                quoted(quotedPlace(u'\'', r.backslashEscapes), f.literalContinues);
                break;
            case CharClass::DoubleQuote:
                ++i;
                quoted(quotedPlace(u'"', !r.ansiQuotes && r.backslashEscapes), false);
                break;
            case CharClass::Name:
                ++i;
                quoted(quotedPlace(c), false);
                break;
            case CharClass::Bracket: {
                // SQLite ends the name at the first "]"; SQL Server reads "]]" as one "]" and
                // reads on.
                Place bracket = quotedPlace(u']');
                bracket.doubledQuote = false;
                ++i;
                quoted(bracket, false);
                if (at(i) == u']') ambiguous = true;
                break;
            }
            case CharClass::StatementEnd:
                ++i;
                if (statementFollows(i)) {
                    // The statements run one by one, each read as the ones before it left the
                    // session; inside an executable comment where they part is not known.
                    if (refusing > 0) ambiguous = true;
                    else ends.push_back(i - 1);
                }
                break;
            case CharClass::Dash:
            case CharClass::Hash:
                if (lineCommentAt(i)) lineComment();
                else ++i;
                break;
            case CharClass::Slash:
                if (pairAt(i, u'/', u'*')) blockComment();
                else ++i;
                break;
            case CharClass::Dollar:
                if (!dollarQuoted()) ++i;
                break;
            case CharClass::Word: word(); break;
            case CharClass::Other: ++i; break;
            }
        }
    }

    // A word, and the literal that it may introduce: E'...', B'...', X'...', U&'...', U&"...".
    void word() {
        const size_t start = i;
        // A number ends before a "$": PostgreSQL reads 1$a$ as 1 and a dollar quote.
        const bool number = isDigit(s[i]);
        while (i < n && (isLetter(s[i]) || isDigit(s[i]) || (s[i] == u'$' && !number))) ++i;
        if (i - start != 1) return;
        const char16_t prefix = lower(s[start]);
        if (at(i) == u'\'') {
            if (f.escapeStrings && prefix == u'e') {
                ++i;
                quoted(quotedPlace(u'\'', true), f.literalContinues);
            } else if (prefix == u'x' || (prefix == u'b' && f.bitStrings)) {
                // Bit and hex strings have no escape at all.
                Place raw = quotedPlace(u'\'');
                raw.doubledQuote = false;
                ++i;
                quoted(raw, f.literalContinues);
            }
        } else if (f.unicodeStrings && prefix == u'u' && at(i) == u'&' && (at(i + 1) == u'\'' || at(i + 1) == u'"')) {
            const char16_t quote = s[i + 1];
            i += 2;
            const size_t first = found.size();
            quoted(quotedPlace(quote), quote == u'\'' && f.literalContinues);
            const int escape = unicodeEscape(i);
            for (size_t k = first; k < found.size(); ++k) {
                Place& p = found[k].place;
                if (p.kind != Place::Quoted) continue;
                if (escape < 0) p = placeOf(Place::NoSafeForm);
                else p.unicodeEscape = char16_t(escape);
            }
        }
    }

    // From just after the opening quote to just after the closing one, across PostgreSQL's
    // continuation of a literal on a later line.
    void quoted(const Place& place, bool continues) {
        for (;;) {
            bool closed = false;
            while (i < n && !closed) {
                const char16_t c = s[i];
                if (c == u'?') {
                    note(i++, place);
                } else if (place.backslashEscapes && c == u'\\') {
                    if (at(i + 1) == u'?') note(i + 1, placeOf(Place::NoSafeForm));
                    i = std::min(i + 2, n);
                } else if (c == place.quote) {
                    closed = !(place.doubledQuote && at(i + 1) == place.quote);
                    i += closed ? 1 : 2;
                } else {
                    ++i;
                }
            }
            if (!closed || !continues) return;
            const size_t next = continuation(i);
            if (next == npos) return;
            while (i < next) {
                if (pairAt(i, u'-', u'-')) lineComment();
                else ++i;
            }
            i = next + 1;
        }
    }

    // PostgreSQL: where, after position k, a literal continues: blanks and -- comments holding at
    // least one line break, then a quote. npos when none.
    size_t continuation(size_t k) const {
        bool lineBreak = false;
        while (k < n) {
            const char16_t c = s[k];
            if (c == u' ' || c == u'\t' || c == u'\f') {
                ++k;
            } else if (c == u'\n' || c == u'\r') {
                lineBreak = true;
                ++k;
            } else if (pairAt(k, u'-', u'-')) {
                while (k < n && s[k] != u'\n' && s[k] != u'\r') ++k;
            } else {
                break;
            }
        }
        return lineBreak && at(k) == u'\'' ? k : npos;
    }

    // The escape character of the U& literal that ended just before k: the one of a UESCAPE
    // clause, or the backslash. -1 for a clause whose character cannot be read.
    int unicodeEscape(size_t k) const {
        k = skipBlanksAndComments(k);
        static constexpr char16_t keyword[] = u"uescape";
        for (size_t j = 0; j < 7; ++j)
            if (lower(at(k + j)) != keyword[j]) return u'\\';
        k += 7;
        if (isLetter(at(k)) || isDigit(at(k)) || at(k) == u'$') return u'\\';
        k = skipBlanksAndComments(k);
        if (at(k) != u'\'' || at(k + 2) != u'\'' || k + 2 >= n) return -1;
        const char16_t escape = s[k + 1];
        return escape == u'\'' || escape == u'?' ? -1 : escape;
    }

    size_t skipBlanksAndComments(size_t k) const {
        for (;;) {
            while (k < n && (s[k] == u' ' || s[k] == u'\t' || s[k] == u'\n' || s[k] == u'\r' || s[k] == u'\f')) ++k;
            if (pairAt(k, u'-', u'-')) {
                while (k < n && s[k] != u'\n' && s[k] != u'\r') ++k;
            } else if (pairAt(k, u'/', u'*')) {
                int depth = 0;
                do {
                    if (pairAt(k, u'/', u'*')) ++depth, k += 2;
                    else if (pairAt(k, u'*', u'/')) --depth, k += 2;
                    else ++k;
                } while (k < n && depth > 0);
            } else {
                return k;
            }
        }
    }

    // Whether anything but blanks and comments follows position k.
    bool statementFollows(size_t k) const {
        for (;;) {
            while (k < n && (s[k] == u' ' || (s[k] >= u'\t' && s[k] <= u'\r'))) ++k;
            if (k >= n) return false;
            if (lineCommentAt(k)) {
                while (k < n && !endsLine(s[k])) ++k;
            } else if (pairAt(k, u'/', u'*') && !executableCommentAt(k)) {
                const size_t close = s.find(u"*/", k + 2);
                if (close == npos) return false;
                k = close + 2;
            } else {
                return true;
            }
        }
    }

    // From "--" or "#" to the end of the line.
    void lineComment() {
        while (i < n && !endsLine(s[i])) {
            if (s[i] == u'?') note(i, placeOf(Place::LineComment));
            ++i;
        }
    }

    void blockComment() {
        if (executableCommentAt(i)) {
            executableComment();
            return;
        }
        i += 2;
        int depth = 1;
        bool innerOpener = false;
        while (i < n) {
            if (pairAt(i, u'*', u'/')) {
                i += 2;
                if (--depth == 0) break;
            } else if (pairAt(i, u'/', u'*')) {
                i += 2;
                if (f.nestedComments) ++depth;
                else innerOpener = true;
            } else {
                if (s[i] == u'?') note(i, placeOf(Place::BlockComment));
                ++i;
            }
        }
        // Servers of the dialect that nest comments read on inside this one.
        if (f.nestingReadOtherwise && innerOpener) ambiguous = true;
    }

    // MySQL's /*! ... */ and MariaDB's /*M! ... */ run as code, unless a version number in them
    // is above the server's: then they are a comment up to the first "*/". Values are refused
    // inside, and after them when the two readings end in different places.
    void executableComment() {
        const size_t opener = at(i + 2) == u'!' ? 3 : 4;
        const size_t firstClose = s.find(u"*/", i + opener);
        i += opener;
        ++refusing;
        code(true);
        --refusing;
        if (i != (firstClose == npos ? n : firstClose + 2)) ambiguous = true;
    }

    // PostgreSQL's $tag$ ... $tag$; false when the "$" opens none.
    bool dollarQuoted() {
        size_t j = i + 1;
        if (isLetter(at(j)))
            while (j < n && (isLetter(s[j]) || isDigit(s[j]))) ++j;
        if (at(j) != u'$') return false;
        const StringView delimiter = s.substr(i, j + 1 - i);
        const size_t end = s.find(delimiter, j + 1);
        const size_t stop = end == npos ? n : end;
        for (size_t k = j + 1; k < stop; ++k)
            if (s[k] == u'?') note(k, placeOf(Place::NoSafeForm));
        i = end == npos ? n : end + delimiter.size();
        return true;
    }

    StringView s;
    size_t n;
    const LiteralRules& r;
    const LexicalFeatures& f;
    size_t i = 0;
    std::vector<Placeholder> found;
    // Inside an executable comment.
    int refusing = 0;
    // From here on the dialect's servers read the text in more than one way.
    bool ambiguous = false;
    std::vector<size_t> ends;
};

bool samePlace(const Place& a, const Place& b) {
    return a.kind == b.kind && a.quote == b.quote && a.doubledQuote == b.doubledQuote &&
           a.unicodeEscape == b.unicodeEscape && a.literalFollows == b.literalFollows;
}

// What a statement may change for the ones after it: the flags that the dialect's session
// settings set.
std::vector<bool LiteralRules::*> switchableFlags(const Dialect& dialect) {
    std::vector<bool LiteralRules::*> flags;
    for (const SessionSetting& setting : dialect.settings)
        for (const SessionSetting::Reading& reading : setting.readings)
            if (std::find(flags.begin(), flags.end(), reading.flag) == flags.end()) flags.push_back(reading.flag);
    return flags;
}

// A dialect whose text may hold several statements (MySQL and MariaDB, with the driver's
// multi-statement option) reads each statement only once the statements before it ran, and those
// may have changed the session's settings (sql_mode): how a backslash and a double quote read
// from there on is not known. The text after the first statement is read with every combination
// of those settings; a "?" keeps its place where every reading agrees on it and on every
// statement end before it, with backslashes escaped there, and from the first disagreement on no
// value has a safe form. A literal written in code takes backslash escapes anywhere in the text:
// at worst a value gains a backslash.
void readLaterStatementsEveryWay(std::vector<Placeholder>& found, StringView sql, size_t firstEnd,
                                 const LiteralRules& rules) {
    const size_t start = firstEnd + 1;
    std::vector<std::vector<Placeholder>> readings;
    std::vector<std::vector<size_t>> ends;
    const std::vector<bool LiteralRules::*> flags = switchableFlags(dialectOf(rules.dialect));
    // The first reading, with every flag off, is the one the others are compared with.
    for (uint32_t combination = 0; combination < (1u << flags.size()); ++combination) {
        LiteralRules variant = rules;
        for (size_t k = 0; k < flags.size(); ++k) variant.*flags[k] = ((combination >> k) & 1) != 0;
        Lexer lexer(sql.substr(start), variant);
        readings.push_back(lexer.run());
        ends.push_back(lexer.statementEnds());
    }
    // The first offset from which the readings differ.
    size_t differ = npos;
    for (size_t k = 0; differ == npos; ++k) {
        bool any = false, all = true;
        size_t least = npos;
        for (const auto& e : ends) {
            if (k < e.size()) any = true, least = std::min(least, e[k]);
            else all = false;
        }
        if (!any) break;
        for (const auto& e : ends)
            if (!all || e[k] != ends.front()[k]) differ = start + least;
    }
    for (size_t k = 0; k < readings.front().size(); ++k) {
        const size_t offset = start + readings.front()[k].offset;
        if (offset >= differ) break;
        for (const auto& reading : readings)
            if (!samePlace(reading[k].place, readings.front()[k].place)) differ = std::min(differ, offset);
    }

    size_t later = 0;
    for (Placeholder& p : found) {
        if (p.offset < start) {
            if (p.place.kind == Place::Code) p.place.backslashEscapes = true;
            continue;
        }
        const size_t k = later++;
        if (p.place.kind == Place::NoSafeForm) continue;
        if (p.offset >= differ) {
            p.place = placeOf(Place::NoSafeForm);
            continue;
        }
        Place merged = readings.front()[k].place;
        for (const auto& reading : readings) merged.backslashEscapes |= reading[k].place.backslashEscapes;
        if (merged.kind == Place::Code) merged.backslashEscapes = true;
        p.place = merged;
    }
}

}  // namespace

std::vector<Placeholder> findPlaceholders(StringView sql, const LiteralRules& rules) {
    Lexer lexer(sql, rules);
    std::vector<Placeholder> found = lexer.run();
    if (!lexer.statementEnds().empty()) readLaterStatementsEveryWay(found, sql, lexer.statementEnds().front(), rules);
    return found;
}

}  // namespace nuva
