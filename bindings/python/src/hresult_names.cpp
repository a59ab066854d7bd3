/*
 * Keeps one table of well-known HRESULTs that serves two uses: standardText finds the message for
 * a code, and addHresultConstants publishes the codes to Python under their names. A new row
 * therefore shows up in both.
 */
#include "hresult_names.hpp"

#include <cstdint>

namespace pyauto {

namespace {

// The value is kept unsigned, so the literals fit without a cast and Python sees positive numbers.
struct Known {
    uint32_t value;
    const char* name;
    const char* text;
};

// Values should stay distinct, since the search stops at the first match and a second row with the
// same code would keep its constant but lose its text.
constexpr Known kKnown[] = {
    {0x80004001, "E_NOTIMPL", "Not implemented"},
    {0x80004002, "E_NOINTERFACE", "No such interface supported"},
    {0x80004003, "E_POINTER", "Invalid pointer"},
    {0x80004004, "E_ABORT", "Operation aborted"},
    {0x80004005, "E_FAIL", "Unspecified error"},
    {0x8000FFFF, "E_UNEXPECTED", "Catastrophic failure"},
    {0x80070005, "E_ACCESSDENIED", "Access is denied."},
    {0x8007000E, "E_OUTOFMEMORY", "Not enough memory resources are available to complete this operation."},
    {0x80070057, "E_INVALIDARG", "The parameter is incorrect."},
    {0x80040110, "CLASS_E_NOAGGREGATION", "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE", "ClassFactory cannot supply requested class"},
    {0x80040154, "REGDB_E_CLASSNOTREG", "Class not registered"},
    {0x80040150, "REGDB_E_READREGDB", "Could not read key from registry"},
    {0x800401F0, "CO_E_NOTINITIALIZED", "CoInitialize has not been called."},
    {0x800401F3, "CO_E_CLASSSTRING", "Invalid class string"},
    {0x800401F8, "CO_E_DLLNOTFOUND", "DLL for class not found"},
    {0x800401F9, "CO_E_ERRORINDLL", "Error in the DLL"},
    {0x80010106, "RPC_E_CHANGED_MODE", "Cannot change thread mode after it is set."},
    {0x80010108, "RPC_E_DISCONNECTED", "The object invoked has disconnected from its clients."},
    {0x8001010E, "RPC_E_WRONG_THREAD",
     "The application called an interface that was marshalled for a different thread."},
    {0x80020001, "DISP_E_UNKNOWNINTERFACE", "Unknown interface."},
    {0x80020003, "DISP_E_MEMBERNOTFOUND", "Member not found."},
    {0x80020004, "DISP_E_PARAMNOTFOUND", "Parameter not found."},
    {0x80020005, "DISP_E_TYPEMISMATCH", "Type mismatch."},
    {0x80020006, "DISP_E_UNKNOWNNAME", "Unknown name."},
    {0x80020007, "DISP_E_NONAMEDARGS", "No named arguments."},
    {0x80020008, "DISP_E_BADVARTYPE", "Bad variable type."},
    {0x80020009, "DISP_E_EXCEPTION", "Exception occurred."},
    {0x8002000A, "DISP_E_OVERFLOW", "Out of present range."},
    {0x8002000B, "DISP_E_BADINDEX", "Invalid index."},
    {0x8002000D, "DISP_E_ARRAYISLOCKED", "Memory is locked."},
    {0x8002000E, "DISP_E_BADPARAMCOUNT", "Invalid number of parameters."},
    {0x8002000F, "DISP_E_PARAMNOTOPTIONAL", "Parameter not optional."},
    {0x8002801D, "TYPE_E_LIBNOTREGISTERED", "Library not registered."},
    {0x8002802B, "TYPE_E_ELEMENTNOTFOUND", "Element not found."},
    {0x80029C4A, "TYPE_E_CANTLOADLIBRARY", "Error loading type library/DLL."},
    {0x80040200, "CONNECT_E_NOCONNECTION", "The connection point has no connection for this cookie."},
    {0x80040202, "CONNECT_E_CANNOTCONNECT", "The sink cannot be connected to this connection point."},
};

}  // namespace

// HRESULT is signed, so the code is cast before comparing: E_FAIL held as -2147467259 matches
// 0x80004005. The string returned is static and is not to be freed.
const char* standardText(HRESULT hr) {
    for (const Known& k : kKnown)
        if (k.value == static_cast<uint32_t>(hr)) return k.text;
    return nullptr;
}

// Returns false with a Python error set at the first constant that cannot be made or added; those
// added before it stay in the module.
bool addHresultConstants(PyObject* module) {
    for (const Known& k : kKnown) {
        PyRef value = PyRef::steal(PyLong_FromUnsignedLong(k.value));
        // PyModule_AddObjectRef takes a reference of its own, so value still gives its one back at
        // the end of the pass.
        if (!value || PyModule_AddObjectRef(module, k.name, value.get()) < 0) return false;
    }
    return true;
}

}  // namespace pyauto
