// Text between Python's str and the ABI's UTF-16 (BSTR).
#pragma once

#include "py_ref.hpp"

#include <string>

#include "autort/types.h"

namespace pyauto {

// A new str; a lone surrogate that a server sent is kept as it is, never lost.
PyObject* strFromUtf16(const OLECHAR* text, size_t length);
PyObject* strFromBstr(BSTR text);
// The text as UTF-8, for messages and documentation; empty for a NULL BSTR or one Python cannot
// encode (a lone surrogate), without leaving a Python error behind.
std::string utf8FromBstr(BSTR text);

enum class TextResult { Ok, LoneSurrogate, NoMemory };
// A new BSTR holding the str exactly; a lone surrogate cannot be sent as UTF-16 and is refused.
TextResult bstrFromStr(PyObject* str, BSTR* out);

}  // namespace pyauto
