/*
 * Builds the text to execute by copying the statement piece by piece and writing a value where a
 * "?" stood. The places are all found in the original text first, so an inserted value cannot add
 * or shift one.
 */
#include "connection/placeholder_fill.h"

#include <cstdint>
#include <limits>

#include "autort/error.hpp"
#include "connection/value_rendering.h"

namespace nuva {

namespace {

// Positions, the index and the bounds are 16-bit signed integers.
int16_t integer16(int64_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        rt::raisePlatform(rt::errors::Overflow);
    return static_cast<int16_t>(value);
}

}  // namespace

rt::String fillPlaceholders(rt::StringView sql, rt::SafeArrayRef values, const LiteralRules& rules) {
    const int16_t lower = integer16(values.lbound());
    const int16_t upper = integer16(values.ubound());
    // The bounds are converted before this return, so one outside 16 bits raises even without a
    // "?".
    if (sql.find(u'?') == rt::StringView::npos) return rt::String(sql);
    rt::String out;
    out.reserve(sql.size() + 16);
    // With "a?b?" and a first value written as four characters, out holds 5 and copied is 2, so
    // the second "?" gets position 5 + (3 - 2) + 1 = 7.
    size_t copied = 0;
    int16_t index = lower;
    for (const Placeholder& placeholder : findPlaceholders(sql, rules)) {
        // The position in the working text, where earlier values have replaced their "?".
        const int16_t position = integer16(int64_t(out.size() + (placeholder.offset - copied)) + 1);
        if (index < lower || index > upper) rt::raisePlatform(rt::errors::SubscriptOutOfRange);
        const ValueText value = valueText(values.at(index), rules);
        out.append(sql.substr(copied, placeholder.offset - copied));
        copied = placeholder.offset + 1;
        const size_t before = out.size();
        writeValue(out, value, placeholder.place, rules, copied < sql.size() ? sql[copied] : u'\0');
        integer16(int64_t(position) + int64_t(out.size() - before));
        index = integer16(int64_t(index) + 1);
        // Without this, a "?" beyond the last value would fail the range check above, as the first
        // one does for an empty array.
        if (index > upper) break;
    }
    out.append(sql.substr(copied));
    return out;
}

bool fillMeetsBackslash(rt::StringView sql, rt::SafeArrayRef values) noexcept {
    if (sql.find(u'?') == rt::StringView::npos) return false;
    if (sql.find(u'\\') != rt::StringView::npos) return true;
    try {
        // Spare values count too, even those the fill never writes.
        for (int32_t i = values.lbound(); i <= values.ubound(); ++i)
            if (mayHoldBackslash(values.at(i))) return true;
    } catch (...) {
        // Not an array of values: the fill itself refuses it.
    }
    return false;
}

}  // namespace nuva
