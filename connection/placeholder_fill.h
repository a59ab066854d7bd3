// The placeholder fill of OpenDataSet as a pure function: statement text, values and the data
// source's rules in, the text to execute out. It runs no statement and touches no ODBC handle, so
// it can be driven on its own (tests, fuzzing).
#pragma once

#include "autort/safearray.hpp"
#include "autort/string.hpp"
#include "connection/sql_lexer.h"

namespace nuva {

// `sql` with each "?" replaced by the next of `values` (a one-dimensional VARIANT array, read from
// its lower bound), until the values run out; later "?" stay as they are, spare values are unused.
// Every "?" counts, wherever it stands, and takes its value in the form that keeps the value in
// that place (see writeValue): in code a whole value, inside a literal or a quoted name the value's
// text escaped for it, inside a comment the value's text unable to end the comment. Text inserted
// for one "?" is never searched for another.
//
// `rules` must say how the session reads backslashes at the time of the call whenever
// fillMeetsBackslash() holds; otherwise the backslash settings change nothing.
//
// Raises, nothing filled: 9 when `values` is no array, or a "?" is found and no value is left;
// 6 when a "?" lies at position 32,767 or later of the text as filled so far, the position after
// an inserted value would pass 32,767, or a bound or index does not fit 16 signed bits; 5 when a
// value cannot be written exactly (a NUL or a lone surrogate) or its place has no safe form (a
// dollar-quoted string, an executable comment, a "?" escaped by a backslash, a quote in a bit
// string, text that the dialect's servers read two ways); 13 and 6 for values without a text form
// (valueText).
rt::String fillPlaceholders(rt::StringView sql, rt::SafeArrayRef values, const LiteralRules& rules);

// Whether the fill reads or writes a backslash: the text holds a "?" and a backslash, or a "?"
// and a value that may hold one.
bool fillMeetsBackslash(rt::StringView sql, rt::SafeArrayRef values) noexcept;

}  // namespace nuva
