// Python values to VARIANTs: the one table of what each Python type becomes.
#pragma once

#include <cstddef>
#include <string>

#include "py_ref.hpp"

#include "autort/variant.h"

namespace pyauto {

// Where a value is going, for the TypeError that names it.
struct ArgumentPlace {
    const char* member;           // what is called
    int position = 0;             // from 1; 0 for the value a property is given
    PyObject* keyword = nullptr;  // the argument's name when it was passed by name
    std::string describe() const;
};

// The most that one argument's lists and tuples convert to, in all their nesting: VARIANTs, and
// bytes of the text (two a UTF-16 unit) and bytes they hold. More is refused with TypeError.
inline constexpr size_t kMaxArrayItems = size_t(1) << 24;
inline constexpr size_t kMaxArrayPayload = size_t(1) << 30;

// Fills `out` (Empty on entry) from `value`. False with TypeError naming the place (or another
// Python error, such as MemoryError) set.
struct ModuleState;

bool toVariant(const ModuleState& state, PyObject* value, VARIANT& out, const ArgumentPlace& place);
// Stores `value` where the by-reference VARIANT `ref` points, as the type it points at, freeing
// what was there. False with TypeError (or another error) set; the old value stays then.
bool storeByReference(const ModuleState& state, PyObject* value, const VARIANT& ref, const ArgumentPlace& place);

}  // namespace pyauto
