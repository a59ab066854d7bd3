/*
 * Turns a Python object into a VARIANT by trying a table of type tests in order, and can write the
 * result through a by-reference VARIANT. toVariant counts a list or tuple against a Budget, then
 * convertOne takes the first matching rule; sequences go to convertSequence, which calls
 * convertOne again for the innermost items with a greater depth and the same Budget. A converter
 * either fills out, refuses with a reason in why, or fails with a Python error set. toVariant
 * turns a refusal into a TypeError that names the argument. storeByReference builds on toVariant
 * and replaces the old value only once the new one is ready.
 */
#include "to_variant.hpp"

#include <cstring>
#include <vector>

#include "decimal_value.hpp"
#include "module_state.hpp"
#include "null_type.hpp"
#include "object_type.hpp"
#include "ole_date.hpp"
#include "text.hpp"
#include "variant_type.hpp"

#include "autort/safearray.h"

namespace pyauto {

namespace {

enum class Outcome { Converted, Refused, Failed };  // Refused: `why` says why; Failed: a Python error

using Converter = Outcome (*)(const ModuleState& state, PyObject* value, VARIANT& out, std::string& why);

// None becomes Empty, not Null; VT_NULL comes from the separate value that isNullValue recognises.
Outcome convertNone(const ModuleState&, PyObject*, VARIANT& out, std::string&) {
    out.vt = VT_EMPTY;
    return Outcome::Converted;
}

Outcome convertNull(const ModuleState&, PyObject*, VARIANT& out, std::string&) {
    out.vt = VT_NULL;
    return Outcome::Converted;
}

Outcome convertBool(const ModuleState&, PyObject* value, VARIANT& out, std::string&) {
    out.vt = VT_BOOL;
    // VARIANT_TRUE is -1, all sixteen bits set, so Python's 1 cannot simply be copied across.
    out.boolVal = value == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
    return Outcome::Converted;
}

// I4 when it fits, I8 otherwise.
Outcome convertInt(const ModuleState&, PyObject* value, VARIANT& out, std::string& why) {
    // 2147483647 stays VT_I4, 2147483648 becomes VT_I8 and 2**63 sets overflow. An overflow raises
    // no Python error, so it is a refusal with its own text.
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow) {
        why = "does not fit a 64-bit integer (VT_I8)";
        return Outcome::Refused;
    }
    // -1 is a legal value as well as the error mark; PyErr_Occurred tells the two apart.
    if (n == -1 && PyErr_Occurred()) return Outcome::Failed;
    if (n >= INT32_MIN && n <= INT32_MAX) {
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(n);
    } else {
        out.vt = VT_I8;
        out.llVal = n;
    }
    return Outcome::Converted;
}

Outcome convertFloat(const ModuleState&, PyObject* value, VARIANT& out, std::string&) {
    double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) return Outcome::Failed;
    out.vt = VT_R8;
    out.dblVal = d;
    return Outcome::Converted;
}

// On Ok the new BSTR passes to out, and clearing out frees it. On the other results bstrFromStr
// has left b NULL, so there is nothing to free.
Outcome convertStr(const ModuleState&, PyObject* value, VARIANT& out, std::string& why) {
    BSTR b = nullptr;
    switch (bstrFromStr(value, &b)) {
        case TextResult::Ok:
            out.vt = VT_BSTR;
            out.bstrVal = b;
            return Outcome::Converted;
        case TextResult::LoneSurrogate:
            why = "holds a lone surrogate, which UTF-16 cannot carry";
            return Outcome::Refused;
        case TextResult::NoMemory:
            PyErr_NoMemory();
            return Outcome::Failed;
    }
    return Outcome::Failed;
}

// SAFEARRAY(UI1).
Outcome convertBytes(const ModuleState&, PyObject* value, VARIANT& out, std::string& why) {
    const char* data = PyBytes_Check(value) ? PyBytes_AS_STRING(value) : PyByteArray_AS_STRING(value);
    const Py_ssize_t n = PyBytes_Check(value) ? PyBytes_GET_SIZE(value) : PyByteArray_GET_SIZE(value);
    if (n > 0x7FFFFFFF) {
        why = "is longer than a SAFEARRAY holds";
        return Outcome::Refused;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    void* bytes = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &bytes))) {
        if (array) SafeArrayDestroy(array);
        PyErr_NoMemory();
        return Outcome::Failed;
    }
    if (n) std::memcpy(bytes, data, static_cast<size_t>(n));
    // The lock must be given back before out takes the array, because a locked SAFEARRAY refuses
    // to be destroyed when the VARIANT is cleared.
    SafeArrayUnaccessData(array);
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array;
    return Outcome::Converted;
}

Outcome convertDate(const ModuleState&, PyObject* value, VARIANT& out, std::string& why) {
    DATE d = 0;
    if (!dateFromPython(value, d, why)) return Outcome::Refused;
    out.vt = VT_DATE;
    out.date = d;
    return Outcome::Converted;
}

Outcome convertDecimal(const ModuleState& state, PyObject* value, VARIANT& out, std::string& why) {
    DECIMAL d;
    // A false result has two meanings: with a Python error pending it is a failure to pass on,
    // without one why holds the reason for a refusal.
    if (!decimalFromPython(state, value, d, why)) return PyErr_Occurred() ? Outcome::Failed : Outcome::Refused;
    out.decVal = d;
    out.vt = VT_DECIMAL;  // after the DECIMAL, whose first word it shares
    return Outcome::Converted;
}

Outcome convertObject(const ModuleState&, PyObject* value, VARIANT& out, std::string& why) {
    IDispatch* d = reinterpret_cast<ObjectObject*>(value)->dispatch;
    if (!d) {
        why = "was let go of at the end of its with block";
        return Outcome::Refused;
    }
    // out needs a reference of its own, since clearing it releases one; the Python object keeps
    // the one it has.
    d->AddRef();
    out.vt = VT_DISPATCH;
    out.pdispVal = d;
    return Outcome::Converted;
}

Outcome convertBox(const ModuleState&, PyObject* value, VARIANT& out, std::string&) {
    // VariantCopy duplicates strings and arrays and adds a reference to an object, so clearing out
    // later leaves the boxed value intact.
    HRESULT hr = VariantCopy(&out, &boxedValue(value));
    if (FAILED(hr)) {
        PyErr_NoMemory();
        return Outcome::Failed;
    }
    return Outcome::Converted;
}

// What one argument's conversion may still make: its lists and tuples, however they nest or share
// themselves, give at most kMaxArrayItems VARIANTs in all, and the text and bytes in them at most
// kMaxArrayPayload bytes (`[a, a]` nested 32 times would otherwise be 2^32 VARIANTs).
struct Budget {
    // Both fields count down. One Budget is passed by reference through the whole nesting, so
    // sibling lists draw on the same remainder.
    size_t items = kMaxArrayItems;
    size_t payload = kMaxArrayPayload;
};

Outcome convertOne(const ModuleState& state, PyObject* value, VARIANT& out, std::string& why, int depth,
                   Budget& budget);

bool isSequence(PyObject* v) { return PyList_Check(v) || PyTuple_Check(v); }

// What the text or bytes of a value inside an array take.
size_t payloadOf(PyObject* item) {
    if (PyUnicode_Check(item)) return static_cast<size_t>(PyUnicode_GET_LENGTH(item)) * 2;
    if (PyBytes_Check(item)) return static_cast<size_t>(PyBytes_GET_SIZE(item));
    if (PyByteArray_Check(item)) return static_cast<size_t>(PyByteArray_GET_SIZE(item));
    // A nested list costs nothing here, because its contents are charged when the walk goes down
    // into it.
    return 0;
}

std::string tooManyItems() {
    return "holds more than the " + std::to_string(kMaxArrayItems) + " items one argument may have in its lists and tuples";
}

std::string tooMuchPayload() {
    return "holds more than the " + std::to_string(kMaxArrayPayload >> 20) +
           " MiB of text and bytes one argument may have in its lists and tuples";
}

// Whether a list or tuple stays within the budget, counted before anything is made (its depth
// apart, which the conversion checks): the conversion counts again as it goes.
bool withinBudget(PyObject* value, int depth, Budget& budget, std::string& why) {
    // This also ends the walk for a list that contains itself: with a = [a] it stops at depth 33
    // and returns true, and convertSequence then refuses the value as nested too deeply.
    if (depth > 32) return true;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(value);
    // Compared before subtracting, since the unsigned remainder would wrap. A shared list is
    // charged each time it appears: with a = [1, 2, 3], [a, a] costs 2 + 3 + 3 = 8 items.
    if (static_cast<size_t>(n) > budget.items) {
        why = tooManyItems();
        return false;
    }
    budget.items -= static_cast<size_t>(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(value, i);
        const size_t payload = payloadOf(item);
        if (payload > budget.payload) {
            why = tooMuchPayload();
            return false;
        }
        budget.payload -= payload;
        if (isSequence(item) && !withinBudget(item, depth + 1, budget, why)) return false;
    }
    return true;
}

// The dimensions of a rectangular nesting (every list at one depth as long as the others, and
// either all of them lists or none), outermost first; the innermost items are values.
std::vector<Py_ssize_t> shapeOf(PyObject* value, int depth) {
    // Goes down one level at a time and stops at the first item that breaks the pattern. [[1, 2],
    // [3, 4]] gives {2, 2}; [[1, 2], [3]] gives {2}, and its inner lists then become arrays of
    // their own inside VARIANTs. An empty list gives {0}. The pointers are borrowed, which is
    // enough because nothing here runs Python code.
    std::vector<Py_ssize_t> shape{PySequence_Fast_GET_SIZE(value)};
    std::vector<PyObject*> level{value};
    while (int(shape.size()) + depth <= 32 && shape.back() > 0) {
        std::vector<PyObject*> next;
        Py_ssize_t inner = -1;
        for (PyObject* list : level) {
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(list); ++i) {
                PyObject* item = PySequence_Fast_GET_ITEM(list, i);
                const Py_ssize_t n = isSequence(item) ? PySequence_Fast_GET_SIZE(item) : -1;
                // Only the very first item of a level sets the expected length; -1 stands for an
                // item that is not a list, which ends the descent one line further on.
                if (inner == -1 && next.empty()) inner = n;
                if (n != inner || n < 0) return shape;
                next.push_back(item);
            }
        }
        shape.push_back(inner);
        level = std::move(next);
    }
    return shape;
}

// SAFEARRAY(VARIANT), its items converted by this same table; a rectangular nesting of lists is
// one array of as many dimensions (the outermost list the first), as arrays come back. Lists are
// read item by item with a reference held on each, so that code which runs meanwhile and
// changes a list cannot free what is being converted; a list that changes its length is refused.
Outcome convertSequence(const ModuleState& state, PyObject* value, VARIANT& out, std::string& why, int depth,
                        Budget& budget) {
    if (depth > 32) {
        why = "is nested too deeply";
        return Outcome::Refused;
    }
    const std::vector<Py_ssize_t> shape = shapeOf(value, depth);
    std::vector<SAFEARRAYBOUND> bounds;
    size_t total = 1;
    for (Py_ssize_t n : shape) {
        // The test follows each multiplication, so total never exceeds the item budget (2^24 at
        // most) when the next one starts. Times a length of up to 2^31 that is 2^55, which a
        // 64-bit size_t holds; longer lists are caught by the first test.
        total *= static_cast<size_t>(n);
        if (n > 0x7FFFFFFF || total > budget.items) {
            why = n > 0x7FFFFFFF ? "is longer than a SAFEARRAY holds" : tooManyItems();
            return Outcome::Refused;
        }
        bounds.push_back(SAFEARRAYBOUND{static_cast<ULONG>(n), 0});
    }
    budget.items -= total;
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data());
    VARIANT* items = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)))) {
        if (array) SafeArrayDestroy(array);
        PyErr_NoMemory();
        return Outcome::Failed;
    }
    // The first index varies fastest in the array: item (i0, i1, ...) is at i0 + n0 * (i1 + ...).
    Outcome result = Outcome::Converted;
    // Walks one dimension per call and takes itself as self because a lambda cannot name itself.
    // The stride grows by each dimension's length: in [[1, 2, 3], [4, 5, 6]] the shape is {2, 3}
    // and the strides are 1 and 2, so the 6 at (1, 2) lands at 1 + 2 * 2 = 5. Setting result to
    // anything but Converted ends the loops at all levels.
    auto fill = [&](auto& self, PyObject* list, size_t d, size_t offset, size_t stride, const std::string& path) -> void {
        for (Py_ssize_t i = 0; i < shape[d] && result == Outcome::Converted; ++i) {
            if (PySequence_Fast_GET_SIZE(list) != shape[d]) {
                why = "changed its length while it was converted";
                result = Outcome::Refused;
                return;
            }
            PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(list, i));
            const size_t at = offset + static_cast<size_t>(i) * stride;
            const std::string here = path + (path.empty() ? "" : ", ") + std::to_string(i);
            if (d + 1 < shape.size()) {
                if (!isSequence(item.get())) {
                    why = "changed while it was converted";
                    result = Outcome::Refused;
                    return;
                }
                self(self, item.get(), d + 1, at, stride * static_cast<size_t>(shape[d]), here);
                continue;
            }
            const size_t payload = payloadOf(item.get());
            if (payload > budget.payload) {
                why = tooMuchPayload();
                result = Outcome::Refused;
                return;
            }
            budget.payload -= payload;
            std::string inner;
            // Merged dimensions count towards the depth too: below a 2 by 2 nesting at depth 0 the
            // items are converted at depth 2, so the limit of 32 holds however the lists are
            // grouped.
            result = convertOne(state, item.get(), items[at], inner, depth + static_cast<int>(shape.size()), budget);
            // Gives text such as "has an item 1, 2 that has no Automation value"; jagged nestings
            // chain one such phrase per array.
            if (result == Outcome::Refused) why = "has an item " + here + " that " + inner;
        }
    };
    fill(fill, value, 0, 0, 1, "");
    SafeArrayUnaccessData(array);
    if (result != Outcome::Converted) {
        // Destroying the array also clears the VARIANTs converted so far; slots not reached are
        // still Empty.
        SafeArrayDestroy(array);
        return result;
    }
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = array;
    return Outcome::Converted;
}

Outcome convertList(const ModuleState&, PyObject*, VARIANT&, std::string&) { return Outcome::Failed; }  // by convertSequence

bool isNone(const ModuleState&, PyObject* v) { return v == Py_None; }
bool isNullValue(const ModuleState& state, PyObject* v) { return isNull(state, v); }
bool isBool(const ModuleState&, PyObject* v) { return PyBool_Check(v); }
bool isInt(const ModuleState&, PyObject* v) { return PyLong_Check(v); }
bool isFloat(const ModuleState&, PyObject* v) { return PyFloat_Check(v); }
bool isStr(const ModuleState&, PyObject* v) { return PyUnicode_Check(v); }
bool isBytes(const ModuleState&, PyObject* v) { return PyBytes_Check(v) || PyByteArray_Check(v); }
bool isObjectValue(const ModuleState& state, PyObject* v) { return isObject(state, v); }
bool isBox(const ModuleState& state, PyObject* v) { return isVariantBox(state, v); }
bool isAnyDate(const ModuleState&, PyObject* v) { return isDateTime(v) || isDate(v); }
bool isDecimalValue(const ModuleState& state, PyObject* v) { return isDecimal(state, v); }
bool isListOrTuple(const ModuleState&, PyObject* v) { return isSequence(v); }

struct Rule {
    bool (*matches)(const ModuleState&, PyObject*);
    Converter convert;
};

// Tried in order: bool before int (a bool is an int), the cheap checks first.
constexpr Rule kRules[] = {
    {isStr, convertStr},       {isFloat, convertFloat},     {isBool, convertBool},
    {isInt, convertInt},       {isNone, convertNone},       {isObjectValue, convertObject},
    {isNullValue, convertNull}, {isBytes, convertBytes},    {isAnyDate, convertDate},
    {isDecimalValue, convertDecimal}, {isBox, convertBox},  {isListOrTuple, convertList},
};

// The first matching rule decides alone: if its converter refuses, no later rule is tried.
Outcome convertOne(const ModuleState& state, PyObject* value, VARIANT& out, std::string& why, int depth,
                   Budget& budget) {
    for (const Rule& rule : kRules) {
        if (!rule.matches(state, value)) continue;
        // The Converter signature has no room for depth and budget, so convertList serves as a
        // marker in the table, and its address sends the value to convertSequence.
        if (rule.convert == convertList) return convertSequence(state, value, out, why, depth, budget);
        return rule.convert(state, value, out, why);
    }
    why = "has no Automation value";
    return Outcome::Refused;
}

// Bytes a value of vt takes where a by-reference VARIANT points; 0 for kinds not stored so.
size_t storageSize(VARTYPE vt) {
    // Tested first because an array's vt also carries its element type: VT_ARRAY | VT_UI1 is
    // stored as one pointer, whatever the size of an element.
    if (vt & VT_ARRAY) return sizeof(SAFEARRAY*);
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
        case VT_DECIMAL: return sizeof(DECIMAL);
        default: return 0;
    }
}

// A DECIMAL covers the VARIANT from its first byte, vt included, while the other kinds start at
// the union that llVal belongs to.
void* storageOf(VARIANT& v, VARTYPE vt) { return vt == VT_DECIMAL ? static_cast<void*>(&v) : &v.llVal; }

// "Decimal" for decimal.Decimal, as Python's own messages name types.
const char* shortTypeName(PyObject* value) {
    const char* name = Py_TYPE(value)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

}  // namespace

// Gives "the value given to Name" for position 0, "Open() argument 'path'" for a keyword and
// "Open() argument 2" otherwise. A keyword that cannot be encoded shows as '?', and its error is
// cleared so that the caller can raise its own.
std::string ArgumentPlace::describe() const {
    std::string text = std::string(member ? member : "?");
    if (position == 0) return "the value given to " + text;
    text += "() argument ";
    if (keyword) {
        const char* k = PyUnicode_AsUTF8(keyword);
        if (!k) PyErr_Clear();
        return text + "'" + (k ? k : "?") + "'";
    }
    return text + std::to_string(position);
}

bool toVariant(const ModuleState& state, PyObject* value, VARIANT& out, const ArgumentPlace& place) {
    std::string why;
    Budget budget;
    Outcome outcome = Outcome::Refused;
    // The check spends a Budget of its own and leaves a full one for the conversion. A plain str
    // or bytes skips it, as the limits apply to what lists and tuples hold. If the check fails,
    // outcome is still Refused and why is already set.
    if (Budget counted; !isSequence(value) || withinBudget(value, 0, counted, why))
        outcome = convertOne(state, value, out, why, 0, budget);
    if (outcome == Outcome::Converted) return true;
    // Whatever a converter left behind is freed, so out is Empty on each false return.
    VariantClear(&out);
    if (outcome == Outcome::Refused) {
        std::string where = place.describe();
        PyErr_Format(PyExc_TypeError, "%s: %s %s", where.c_str(), shortTypeName(value), why.c_str());
    }
    return false;
}

}  // namespace pyauto

namespace pyauto {

bool storeByReference(const ModuleState& state, PyObject* value, const VARIANT& ref, const ArgumentPlace& place) {
    VARIANT fresh;
    VariantInit(&fresh);
    if (!toVariant(state, value, fresh, place)) return false;
    const VARTYPE target = static_cast<VARTYPE>(ref.vt & ~VT_BYREF);
    // With no slot to write to, the value has still been checked by the conversion above; it is
    // dropped and the call succeeds.
    if (!ref.byref) {
        VariantClear(&fresh);
        return true;
    }
    if (target == VT_VARIANT) {
        // A VARIANT slot takes any type, so no coercion is needed. fresh is moved in bit by bit
        // and must not be cleared afterwards, because the slot now owns its contents.
        VariantClear(ref.pvarVal);
        *ref.pvarVal = fresh;
        return true;
    }
    const size_t size = storageSize(target);
    VARIANT typed;
    VariantInit(&typed);
    // Coerces to the slot's type before the slot is touched: 5 arrives as VT_I4 and becomes VT_I2
    // for a short, while 70000 does not fit one and ends in the TypeError below with the old value
    // in place.
    HRESULT hr = size ? VariantChangeType(&typed, &fresh, 0, target) : DISP_E_BADVARTYPE;
    VariantClear(&fresh);
    if (FAILED(hr)) {
        std::string where = place.describe();
        PyErr_Format(PyExc_TypeError, "%s: %s cannot be stored as VARTYPE %u (0x%08X)", where.c_str(),
                     shortTypeName(value), static_cast<unsigned>(target), static_cast<unsigned>(hr));
        return false;
    }
    // The slot holds bare bits without a type, so they are put into a VARIANT and VariantClear
    // frees them as their type requires, be it a string, an array or an interface reference.
    VARIANT old;
    VariantInit(&old);
    std::memcpy(storageOf(old, target), ref.byref, size);
    // Set after the copy, since copying a DECIMAL overwrites vt.
    old.vt = target;
    VariantClear(&old);
    std::memcpy(ref.byref, storageOf(typed, target), size);  // the slot owns it now
    return true;
}

}  // namespace pyauto
