#include "connection/value_rendering.h"

#include <cstdint>
#include <string>

#include "autort/error.hpp"
#include "autort/object_value.hpp"
#include "connection/number_text.h"

namespace nuva {

namespace {

using rt::String;
using rt::StringView;

// Text that spells a number: up to 15 significant digits, the double it spells; beyond, every
// digit, since a double would round them away: bare where the dialect reads that exactly, else
// the text itself.
ValueText spelledNumberText(StringView text, const LiteralRules& rules) {
    const StringView trimmed = rt::trimBlanks(text, isBlank);
    const double value = parseSpelledNumber(trimmed);
    const SpelledNumber spelled = spelledNumber(trimmed);
    if (spelled.digits.size() <= 15) return {formatNumber(value), true};
    if (!dialectOf(rules.dialect).longNumbersBare) return {String(text), false};
    return {positional(spelled), true};
}

// Text that cannot be sent exactly: a NUL ends it for the driver, a lone surrogate has no
// character to become.
void checkSendable(StringView text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\0') rt::raisePlatform(rt::errors::InvalidProcedureCall);
        if (c >= 0xD800 && c < 0xE000) {
            const bool paired = c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
            if (!paired) rt::raisePlatform(rt::errors::InvalidProcedureCall);
            // Steps over the low half of a valid pair, which would be refused as a lone surrogate
            // if it were looked at by itself.
            ++i;
        }
    }
}

bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

// The text with each character for which `twice` holds written twice.
template <class Twice>
void appendDoubling(String& out, StringView text, Twice&& twice) {
    for (char16_t c : text) {
        out += c;
        if (twice(c)) out += c;
    }
}

void writeLiteral(String& out, StringView text, const Place& place, const LiteralRules& rules) {
    const bool backslash = text.find(u'\\') != StringView::npos;
    bool doubleBackslashes = place.backslashEscapes;
    if (dialectOf(rules.dialect).lexical.escapeStrings && backslash && !place.literalFollows) {
        // Exact whatever the session says of backslashes (PostgreSQL's standard_conforming_strings),
        // and never warned about. (Not where a literal of the text follows: it would be read as a
        // continuation of this one.)
        if (!out.empty() && isWordChar(out.back())) out += u' ';
        out += u'E';
        doubleBackslashes = true;
    }
    out += u'\'';
    appendDoubling(out, text, [&](char16_t c) { return c == u'\'' || (c == u'\\' && doubleBackslashes); });
    out += u'\'';
}

// The statement already holds the quotes around the "?", so only the inside is written: O'Neil in
// '%?%' gives '%O''Neil%'. The check comes first, so nothing is appended when the text is refused.
void writeQuoted(String& out, StringView text, const Place& place) {
    if (!place.doubledQuote && text.find(place.quote) != StringView::npos)
        rt::raisePlatform(rt::errors::InvalidProcedureCall);
    appendDoubling(out, text, [&](char16_t c) {
        return (c == place.quote && place.doubledQuote) || (c == u'\\' && place.backslashEscapes) ||
               (place.unicodeEscape != 0 && c == place.unicodeEscape);
    });
}

// "?" and ";" in a comment become blanks too: a driver that reads the text before the server
// (SQLite's) takes them for a parameter marker and the end of the statement, comments or not.
bool driverMark(char16_t c) { return c == u'?' || c == u';'; }

void writeInLineComment(String& out, StringView text) {
    for (char16_t c : text) out += (c == u'\n' || c == u'\r' || driverMark(c)) ? u' ' : c;
}

void writeInBlockComment(String& out, StringView text, char16_t next) {
    const auto joins = [](char16_t a, char16_t b) { return (a == u'*' && b == u'/') || (a == u'/' && b == u'*'); };
    // A delimiter can also form across the edges of the value, so the comparison starts with the
    // last character already written and ends with `next`. This holds for an empty value too: *?/
    // becomes * /.
    char16_t previous = out.empty() ? u'\0' : out.back();
    for (char16_t c : text) {
        if (joins(previous, c)) out += u' ';
        out += driverMark(c) ? u' ' : c;
        previous = c;
    }
    if (joins(previous, next)) out += u' ';
}

// Follows variants that refer to variants, at most 17 links, so a chain that leads back to itself
// ends in an error. The result refers into the caller's data and lives no longer than that.
const VARIANT& readThrough(const VARIANT& v) {
    const VARIANT* p = &v;
    for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
        if (!p->pvarVal || depth > 16) rt::raisePlatform(rt::errors::TypeMismatch);
        p = p->pvarVal;
    }
    return *p;
}

// Both arguments are references into the variant's union, and just the one that the VT_BYREF bit
// selects is read. A reference to nothing is a type mismatch.
template <class T>
const T& slot(const VARIANT& v, const T& byValue, T* const& byRef) {
    if (!(v.vt & VT_BYREF)) return byValue;
    if (!byRef) rt::raisePlatform(rt::errors::TypeMismatch);
    return *byRef;
}

// The bytes of a one-dimensional array, in hexadecimal digits.
ValueText bytesText(const SAFEARRAY* array) {
    if (!array || array->cDims != 1 || array->cbElements != 1) rt::raisePlatform(rt::errors::TypeMismatch);
    const auto* bytes = static_cast<const unsigned char*>(array->pvData);
    const size_t count = array->rgsabound[0].cElements;
    if (count && !bytes) rt::raisePlatform(rt::errors::TypeMismatch);
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    ValueText out;
    out.bytes = true;
    out.text.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.text[2 * i] = digits[bytes[i] >> 4];
        out.text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

// Bytes in code: the dialect's binary literal, which holds only hexadecimal digits.
void writeBytes(String& out, StringView hex, const LiteralRules& rules) {
    const Dialect& dialect = dialectOf(rules.dialect);
    if (!out.empty() && isWordChar(out.back())) out += u' ';
    out += dialect.bytesBefore;
    out += hex;
    out += dialect.bytesAfter;
}

}  // namespace

ValueText valueText(const rt::Variant& value, const LiteralRules& rules) {
    const VARIANT& v = readThrough(value);
    if ((v.vt & ~VT_BYREF) == (VT_ARRAY | VT_UI1)) return bytesText(slot(v, v.parray, v.pparray));
    if (v.vt & VT_ARRAY) rt::raisePlatform(rt::errors::TypeMismatch);
    const auto number = [](String text) { return ValueText{std::move(text), true}; };
    switch (v.vt & ~VT_BYREF) {
    case VT_EMPTY: return number(u"0");
    case VT_NULL: return {};
    case VT_I1: return number(formatSigned(slot(v, v.cVal, v.pcVal)));
    case VT_UI1: return number(formatSigned(slot(v, v.bVal, v.pbVal)));
    case VT_I2: return number(formatSigned(slot(v, v.iVal, v.piVal)));
    case VT_UI2: return number(formatSigned(slot(v, v.uiVal, v.puiVal)));
    case VT_I4: return number(formatSigned(slot(v, v.lVal, v.plVal)));
    case VT_UI4: return number(formatSigned(slot(v, v.ulVal, v.pulVal)));
    case VT_INT: return number(formatSigned(slot(v, v.intVal, v.pintVal)));
    case VT_UINT: return number(formatSigned(slot(v, v.uintVal, v.puintVal)));
    case VT_I8: return number(formatSigned(slot(v, v.llVal, v.pllVal)));
    case VT_UI8: return number(formatUnsigned(slot(v, v.ullVal, v.pullVal)));
    case VT_R4: return number(formatNumber(slot(v, v.fltVal, v.pfltVal)));
    case VT_R8: return number(formatNumber(slot(v, v.dblVal, v.pdblVal)));
    case VT_CY: return number(formatCurrency(slot(v, v.cyVal, v.pcyVal).int64));
    case VT_DECIMAL: return number(formatDecimal(slot(v, v.decVal, v.pdecVal)));
    case VT_BOOL: return number(slot(v, v.boolVal, v.pboolVal) ? u"1" : u"0");
    case VT_DATE: return {formatDate(slot(v, v.date, v.pdate)), false};
    case VT_BSTR: {
        const BSTR b = slot(v, v.bstrVal, v.pbstrVal);
        const StringView text = b ? StringView(b, SysStringLen(b)) : StringView();
        if (spellsDecimalNumber(text)) return spelledNumberText(text, rules);
        checkSendable(text);
        return {String(text), false};
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // The object's default value, written as a value of its own kind.
        return valueText(rt::valueOf(rt::Variant(v)), rules);
    }
    default: rt::raisePlatform(rt::errors::TypeMismatch);
    }
}

void writeValue(String& out, const ValueText& value, const Place& place, const LiteralRules& rules, char16_t next) {
    if (value.bytes && place.kind != Place::Code) rt::raisePlatform(rt::errors::InvalidProcedureCall);
    switch (place.kind) {
    case Place::Code:
        if (value.bytes) {
            writeBytes(out, value.text, rules);
        } else if (!value.number) {
            writeLiteral(out, value.text, place, rules);
        } else if (!out.empty() && out.back() == u'-' && value.text.front() == u'-') {
            // "--" starts a comment, and MySQL reads "-- -" as one too: in parentheses the two
            // minus signs keep their meaning in every dialect.
            out += u'(';
            out += value.text;
            out += u')';
        } else {
            out += value.text;
        }
        return;
    case Place::Quoted: writeQuoted(out, value.text, place); return;
    case Place::LineComment: writeInLineComment(out, value.text); return;
    case Place::BlockComment: writeInBlockComment(out, value.text, next); return;
    case Place::NoSafeForm: break;
    }
    rt::raisePlatform(rt::errors::InvalidProcedureCall);
}

String renderValue(const rt::Variant& value, const LiteralRules& rules) {
    String out;
    Place code;
    code.backslashEscapes = rules.backslashEscapes;
    writeValue(out, valueText(value, rules), code, rules, u'\0');
    return out;
}

bool mayHoldBackslash(const rt::Variant& value) noexcept {
    try {
        const VARIANT& v = readThrough(value);
        switch (v.vt & ~VT_BYREF) {
        case VT_BSTR: {
            const BSTR b = slot(v, v.bstrVal, v.pbstrVal);
            return b && StringView(b, SysStringLen(b)).find(u'\\') != StringView::npos;
        }
        // Answered without asking the object, whose default value would otherwise be read here and
        // again in valueText.
        case VT_DISPATCH:
        case VT_UNKNOWN: return true;
        default: return false;
        }
    } catch (...) {
        return false;  // no value: the fill refuses it
    }
}

}  // namespace nuva
