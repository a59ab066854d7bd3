/*
 * Converts text both ways between Python str objects and UTF-16, choosing the narrowest str
 * storage on the way in and splitting or copying code points on the way out. strFromBstr and
 * utf8FromBstr both go through strFromUtf16, which accepts lone surrogates, while bstrFromStr
 * refuses them before it allocates. Each PyObject* or BSTR handed back belongs to the caller.
 */
#include "text.hpp"

#include <cstring>

#include "autort/bstr.h"

namespace pyauto {

namespace {

bool isSurrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

PyObject* strFromUtf16(const OLECHAR* text, size_t length) {
    OLECHAR widest = 0;
    // OR-ing the units shows whether any reaches 0x80 or 0x100 without a branch: 0x41 | 0xE9 is
    // 0xE9, so the str gets the Latin-1 limit 0xFF.
    for (size_t i = 0; i < length; ++i) widest |= text[i];
    if (widest < 0x100) {
        PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(length), widest < 0x80 ? 0x7F : 0xFF);
        if (!s) return nullptr;
        Py_UCS1* out = PyUnicode_1BYTE_DATA(s);
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<Py_UCS1>(text[i]);
        return s;
    }
    bool surrogates = false;
    OLECHAR maxChar = 0;
    for (size_t i = 0; i < length; ++i) {
        surrogates |= isSurrogate(text[i]);
        if (text[i] > maxChar) maxChar = text[i];
    }
    if (!surrogates) {
        PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(length), maxChar);
        if (!s) return nullptr;
        if (PyUnicode_KIND(s) == PyUnicode_2BYTE_KIND) {
            std::memcpy(PyUnicode_2BYTE_DATA(s), text, length * sizeof(OLECHAR));
        } else {
            Py_UCS1* out = PyUnicode_1BYTE_DATA(s);
            for (size_t i = 0; i < length; ++i) out[i] = static_cast<Py_UCS1>(text[i]);
        }
        return s;
    }
    // A fixed byte order keeps a leading U+FEFF as text instead of dropping it as a byte order
    // mark.
    int littleEndian = -1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length * 2),
                                 "surrogatepass", &littleEndian);
}

// The stored length is used, so embedded NULs survive; a NULL BSTR gives an empty str.
PyObject* strFromBstr(BSTR text) { return strFromUtf16(text, text ? SysStringLen(text) : 0); }

TextResult bstrFromStr(PyObject* str, BSTR* out) {
    *out = nullptr;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    const int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    size_t units = static_cast<size_t>(n);
    if (kind == PyUnicode_4BYTE_KIND) {
        const Py_UCS4* s = static_cast<const Py_UCS4*>(data);
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (isSurrogate(s[i])) return TextResult::LoneSurrogate;
            // A code point above 0xFFFF takes two units, so the count must be final before the
            // allocation.
            if (s[i] > 0xFFFF) ++units;
        }
    } else if (kind == PyUnicode_2BYTE_KIND) {
        const Py_UCS2* s = static_cast<const Py_UCS2*>(data);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (isSurrogate(s[i])) return TextResult::LoneSurrogate;
    }
    if (units > 0x7FFFFFFF) return TextResult::NoMemory;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (!b) return TextResult::NoMemory;
    if (kind == PyUnicode_1BYTE_KIND) {
        const Py_UCS1* s = static_cast<const Py_UCS1*>(data);
        for (Py_ssize_t i = 0; i < n; ++i) b[i] = s[i];
    } else if (kind == PyUnicode_2BYTE_KIND) {
        std::memcpy(b, data, units * sizeof(OLECHAR));
    } else {
        const Py_UCS4* s = static_cast<const Py_UCS4*>(data);
        size_t at = 0;
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_UCS4 c = s[i];
            if (c > 0xFFFF) {
                // U+1F600 leaves 0xF600 here: the top ten bits 0x3D give 0xD83D, the low ten 0x200
                // give 0xDE00.
                c -= 0x10000;
                b[at++] = static_cast<OLECHAR>(0xD800 + (c >> 10));
                b[at++] = static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
            } else {
                b[at++] = static_cast<OLECHAR>(c);
            }
        }
    }
    *out = b;
    return TextResult::Ok;
}

std::string utf8FromBstr(BSTR text) {
    if (!text) return {};
    PyRef s = PyRef::steal(strFromBstr(text));
    Py_ssize_t n = 0;
    // The bytes belong to s, so they are copied before s is released.
    const char* bytes = s ? PyUnicode_AsUTF8AndSize(s.get(), &n) : nullptr;
    if (!bytes) {
        PyErr_Clear();
        return {};
    }
    return std::string(bytes, static_cast<size_t>(n));
}

}  // namespace pyauto
