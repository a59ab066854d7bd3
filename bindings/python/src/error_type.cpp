/*
 * Builds the Python exception for a failed COM call, and turns Python exceptions back into
 * EXCEPINFO. A bare HRESULT goes straight to newError, while an EXCEPINFO, from Invoke or put
 * together by excepInfoOfCall, passes through raiseFromExcepInfo. newError then calls the type, so
 * errorInit is the one place where the numbers, args and attributes are settled, for C++ and
 * Python callers alike. The raise functions return null with a Python exception set. fillExcepInfo
 * goes the other way, for event handlers.
 */
#include "error_type.hpp"

#include <structmember.h>

#include <cstdio>
#include <string>

#include "abi_holders.hpp"
#include "autort/errorinfo.h"
#include "hresult_names.hpp"
#include "module_state.hpp"
#include "text.hpp"

namespace pyauto {

namespace {

// PyBaseExceptionObject has to come first, since the base type's functions are called on the same
// pointer. The fields are owned references, null until errorInit succeeds; after that, None stands
// for what is absent.
struct ErrorObject {
    PyBaseExceptionObject base;
    PyObject* hresult;
    PyObject* scode;
    PyObject* source;
    PyObject* description;
    PyObject* argerr;
    PyObject* member;
};

PyTypeObject* baseType() { return reinterpret_cast<PyTypeObject*>(PyExc_Exception); }

int errorTraverse(PyObject* self, visitproc visit, void* arg) {
    auto* e = reinterpret_cast<ErrorObject*>(self);
    Py_VISIT(e->hresult);
    Py_VISIT(e->scode);
    Py_VISIT(e->source);
    Py_VISIT(e->description);
    Py_VISIT(e->argerr);
    Py_VISIT(e->member);
    Py_VISIT(Py_TYPE(self));
    return baseType()->tp_traverse(self, visit, arg);
}

int errorClear(PyObject* self) {
    auto* e = reinterpret_cast<ErrorObject*>(self);
    Py_CLEAR(e->hresult);
    Py_CLEAR(e->scode);
    Py_CLEAR(e->source);
    Py_CLEAR(e->description);
    Py_CLEAR(e->argerr);
    Py_CLEAR(e->member);
    return baseType()->tp_clear(self);
}

void errorDealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Untracked first, so that a collection started by the releases below does not traverse a
    // half-cleared object.
    PyObject_GC_UnTrack(self);
    errorClear(self);
    baseType()->tp_dealloc(self);
    Py_DECREF(type);
}

// Stores a new reference, with None for null. Py_XSETREF puts the new value in place before it
// drops the old one, whose destructor may run code that reads the field.
void assign(PyObject*& slot, PyObject* value) {
    if (!value) value = Py_None;
    Py_INCREF(value);
    Py_XSETREF(slot, value);
}

// A number as the Windows COM client gives it: a signed 32-bit int.
PyObject* signedNumber(PyObject* number) {
    // The mask keeps the low bits instead of failing on overflow, so 0x80020009 and -2147352567
    // both give -2147352567.
    const unsigned long bits = PyLong_AsUnsignedLongMask(number);
    if (bits == static_cast<unsigned long>(-1) && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

// The counterpart of signedNumber: -2147352567 becomes 2147614729, which is 0x80020009.
PyObject* unsignedNumber(PyObject* number) {
    const unsigned long bits = PyLong_AsUnsignedLongMask(number);
    if (bits == static_cast<unsigned long>(-1) && PyErr_Occurred()) return nullptr;
    return PyLong_FromUnsignedLong(static_cast<uint32_t>(bits));
}

// The system's text of an HRESULT, or None.
PyObject* strerrorOf(PyObject* hresult) {
    const unsigned long bits = PyLong_AsUnsignedLongMask(hresult);
    if (PyErr_Occurred()) return nullptr;
    const char* text = standardText(static_cast<HRESULT>(static_cast<uint32_t>(bits)));
    return text ? PyUnicode_FromString(text) : Py_NewRef(Py_None);
}

// Two forms:
//   Error(hresult, description=None, source=None, scode=None, argerr=None, member=None)
//   Error(hresult, strerror, excepinfo, argerr=None, member=None), the Windows COM client's
//     com_error, recognised by its third argument: a tuple (wCode, source, description,
//     helpFile, helpContext, scode).
// Either way args is (hresult, strerror, excepinfo, argerr), hresult and scode signed as com_error
// gives them; the attributes keep the numbers unsigned, as they are written (0x80040032).
int errorInit(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject *hresult = nullptr, *description = nullptr, *source = nullptr, *scode = nullptr, *argerr = nullptr,
             *member = nullptr, *strerror = nullptr, *excepinfo = nullptr;
    // Owns the scode computed below until errorInit returns; the other pointers are borrowed from
    // the arguments.
    PyRef facility;
    // Positional arguments alone are looked at: a tuple passed as excepinfo= does not select this
    // form.
    const bool comForm = PyTuple_GET_SIZE(args) >= 3 && PyTuple_Check(PyTuple_GET_ITEM(args, 2));
    if (comForm) {
        static const char* names[] = {"hresult", "strerror", "excepinfo", "argerr", "member", nullptr};
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO!|OO:Error", const_cast<char**>(names), &hresult, &strerror,
                                         &PyTuple_Type, &excepinfo, &argerr, &member))
            return -1;
        // Checked before the items are taken, as PyTuple_GET_ITEM does no bounds check.
        if (PyTuple_GET_SIZE(excepinfo) != 6) {
            PyErr_SetString(PyExc_TypeError,
                            "Error(): excepinfo is (wCode, source, description, helpFile, helpContext, scode)");
            return -1;
        }
        source = PyTuple_GET_ITEM(excepinfo, 1);
        description = PyTuple_GET_ITEM(excepinfo, 2);
        scode = PyTuple_GET_ITEM(excepinfo, 5);
        if (scode == Py_None || (PyLong_Check(scode) && PyLong_AsUnsignedLongMask(scode) == 0)) {
            // A server that gives only the 16-bit code: the interface facility's number for it.
            PyObject* wCode = PyTuple_GET_ITEM(excepinfo, 0);
            const long code = PyLong_Check(wCode) ? PyLong_AsLong(wCode) : 0;
            scode = nullptr;
            // A wCode of 1004 is 0x3EC and gives 0x800403EC. Zero or a negative code leaves scode
            // null, and the hresult stands in for it below.
            if (code > 0 && code <= 0xFFFF) {
                facility = PyRef::steal(PyLong_FromUnsignedLong(0x80040000u | static_cast<unsigned>(code)));
                if (!facility) return -1;
                scode = facility.get();
            }
        }
    } else {
        static const char* names[] = {"hresult", "description", "source", "scode", "argerr", "member", nullptr};
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOOO:Error", const_cast<char**>(names), &hresult,
                                         &description, &source, &scode, &argerr, &member))
            return -1;
        if (scode == Py_None) scode = nullptr;
    }
    if (!PyLong_Check(hresult) || (scode && !PyLong_Check(scode))) {
        PyErr_SetString(PyExc_TypeError, "Error(): hresult and scode must be ints");
        return -1;
    }
    if (description == Py_None) description = nullptr;
    if (source == Py_None) source = nullptr;
    if (argerr == Py_None) argerr = nullptr;
    auto* e = reinterpret_cast<ErrorObject*>(self);
    PyRef hr = PyRef::steal(unsignedNumber(hresult));
    // Without an scode the error's number is the hresult itself.
    PyRef sc = PyRef::steal(scode ? unsignedNumber(scode) : (hr ? Py_NewRef(hr.get()) : nullptr));
    PyRef signedHr = PyRef::steal(hr ? signedNumber(hr.get()) : nullptr);
    if (!hr || !sc || !signedHr) return -1;
    // A strerror given by the caller is kept as it is, None included; the other form looks up the
    // system's text.
    PyRef text = strerror ? PyRef::borrow(strerror) : PyRef::steal(strerrorOf(hr.get()));
    PyRef info;
    if (excepinfo) {
        // The caller's tuple goes into args unchanged, even where scode was worked out from wCode;
        // the computed number shows in the attribute.
        info = PyRef::borrow(excepinfo);
    } else if (description || source || scode) {
        // The first form gets a tuple made up with zero for wCode and helpContext and None for
        // helpFile, so args has the same shape in both forms. An scode alone is enough to get one.
        PyRef signedSc = PyRef::steal(signedNumber(sc.get()));
        info = PyRef::steal(signedSc ? Py_BuildValue("(iOOOiO)", 0, source ? source : Py_None,
                                                     description ? description : Py_None, Py_None, 0, signedSc.get())
                                     : nullptr);
    } else {
        info = PyRef::borrow(Py_None);
    }
    if (!text || !info) return -1;
    PyRef baseArgs = PyRef::steal(PyTuple_Pack(4, signedHr.get(), text.get(), info.get(), argerr ? argerr : Py_None));
    // BaseException's init accepts no keywords and stores this tuple as args. So argerr is in the
    // tuple even when it came by keyword, while member is kept as an attribute alone.
    if (!baseArgs || baseType()->tp_init(self, baseArgs.get(), nullptr) < 0) return -1;
    // The fields are set after the last step that can fail, so a failed __init__ leaves them as
    // they were.
    assign(e->hresult, hr.get());
    assign(e->scode, sc.get());
    assign(e->source, source);
    assign(e->description, description);
    assign(e->argerr, argerr);
    assign(e->member, member);
    return 0;
}

// "Error 0x80040032 from NUVA.ODBCConnection in ExecDirect: Error Executing SQL Statement" and
// the description's further lines below it.
PyObject* errorStr(PyObject* self) {
    auto* e = reinterpret_cast<ErrorObject*>(self);
    // A subclass whose __init__ does not call this one leaves the fields null, and the base type's
    // text is used then.
    if (!e->scode) return baseType()->tp_str(self);
    unsigned long number = PyLong_AsUnsignedLongMask(e->scode);
    if (PyErr_Occurred()) return nullptr;
    char head[32];
    std::snprintf(head, sizeof head, "Error 0x%08lX", number);
    PyRef text = PyRef::steal(PyUnicode_FromString(head));
    // Once text is null the later appends do nothing, so the result can be tested once at the end.
    auto append = [&](PyObject* part) {
        if (!text || !part) return;
        text = PyRef::steal(PyUnicode_Concat(text.get(), part));
    };
    auto appendLiteral = [&](const char* s) {
        PyRef part = PyRef::steal(PyUnicode_FromString(s));
        append(part.get());
    };
    if (e->source && e->source != Py_None) {
        appendLiteral(" from ");
        PyRef s = PyRef::steal(PyObject_Str(e->source));
        append(s.get());
    }
    if (e->member && e->member != Py_None) {
        appendLiteral(" in ");
        PyRef s = PyRef::steal(PyObject_Str(e->member));
        append(s.get());
    }
    if (e->argerr && e->argerr != Py_None) {
        appendLiteral(" (argument ");
        PyRef s = PyRef::steal(PyObject_Str(e->argerr));
        append(s.get());
        appendLiteral(")");
    }
    PyRef description;
    if (e->description && e->description != Py_None) {
        PyRef raw = PyRef::steal(PyObject_Str(e->description));
        PyRef crlf = PyRef::steal(PyUnicode_FromString("\r\n"));
        PyRef lf = PyRef::steal(PyUnicode_FromString("\n"));
        // The server's CRLF line breaks become LF, as Python text has them.
        if (raw && crlf && lf) description = PyRef::steal(PyUnicode_Replace(raw.get(), crlf.get(), lf.get(), -1));
    } else if (const char* standard = standardText(static_cast<HRESULT>(number))) {
        // With no description the system's text for scode stands in, so an Invoke failure is
        // explained by the server's number and not by DISP_E_EXCEPTION.
        description = PyRef::steal(PyUnicode_FromString(standard));
    }
    if (description && PyUnicode_GET_LENGTH(description.get()) > 0) {
        appendLiteral(": ");
        append(description.get());
    }
    if (!text && !PyErr_Occurred()) PyErr_NoMemory();
    return text.release();
}

PyMemberDef kMembers[] = {
    {"hresult", T_OBJECT, offsetof(ErrorObject, hresult), READONLY,
     "The HRESULT the call returned (DISP_E_EXCEPTION when the server raised an error)"},
    {"scode", T_OBJECT, offsetof(ErrorObject, scode), READONLY, "The error's own number"},
    {"source", T_OBJECT, offsetof(ErrorObject, source), READONLY, "Who raised it, or None"},
    {"description", T_OBJECT, offsetof(ErrorObject, description), READONLY, "What went wrong, or None"},
    {"argerr", T_OBJECT, offsetof(ErrorObject, argerr), READONLY,
     "The position (from 1) of the argument the failure names, or None"},
    {"member", T_OBJECT, offsetof(ErrorObject, member), READONLY, "What was called, or None"},
    {nullptr, 0, 0, 0, nullptr},
};

// Raises Error in its com_error form: excepinfo is null for a bare HRESULT.
PyObject* newError(ModuleState& state, HRESULT hr, PyObject* excepinfo, int argerr, const char* context) {
    PyObject* type = reinterpret_cast<PyObject*>(state.errorType);
    PyRef strerror = PyRef::steal(standardText(hr) ? PyUnicode_FromString(standardText(hr)) : Py_NewRef(Py_None));
    PyRef arg = argerr > 0 ? PyRef::steal(PyLong_FromLong(argerr)) : PyRef::borrow(Py_None);
    PyRef member = context ? PyRef::steal(PyUnicode_FromString(context)) : PyRef::borrow(Py_None);
    if (!strerror || !arg || !member) return nullptr;
    PyRef error;
    if (excepinfo) {
        // The tuple in third position makes errorInit take the com_error form.
        error = PyRef::steal(PyObject_CallFunction(type, "iOOOO", hr, strerror.get(),
                                                   excepinfo, arg.get(), member.get()));
    } else {
        // With no tuple the call takes the first form, where the second and third positions mean
        // description and source. So argerr and member go by name, and errorInit looks up strerror
        // itself.
        PyRef kwargs = PyRef::steal(Py_BuildValue("{sOsO}", "argerr", arg.get(), "member", member.get()));
        PyRef args = PyRef::steal(Py_BuildValue("(i)", hr));
        if (!kwargs || !args) return nullptr;
        error = PyRef::steal(PyObject_Call(type, args.get(), kwargs.get()));
    }
    // If building the error failed, the exception that caused it stays set. Null comes back either
    // way, so callers can return the result directly.
    if (error) PyErr_SetObject(type, error.get());
    return nullptr;
}

// A BSTR as str, or None when it is empty.
PyRef optionalText(BSTR b) {
    if (!b || SysStringLen(b) == 0) return PyRef::borrow(Py_None);
    return PyRef::steal(strFromBstr(b));
}

}  // namespace

bool addErrorType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR(
                        "Error(hresult, description=None, source=None, scode=None, argerr=None, member=None)\n"
                        "Error(hresult, strerror, excepinfo, argerr=None)\n\n"
                        "A failed Automation call: hresult is what the call returned, scode the error's own number\n"
                        "(they differ when a server raised an error through Invoke), source and description what\n"
                        "the server said of it, argerr the position (from 1) of the argument it names, member\n"
                        "what was called. As the Windows COM client's com_error, args is\n"
                        "(hresult, strerror, excepinfo, argerr) with the numbers signed: strerror the system's\n"
                        "text of hresult, excepinfo (wCode, source, description, helpFile, helpContext, scode)\n"
                        "when the server described the error, else None. The second form takes that tuple."))},
        {Py_tp_init, reinterpret_cast<void*>(errorInit)},
        {Py_tp_dealloc, reinterpret_cast<void*>(errorDealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(errorTraverse)},
        {Py_tp_clear, reinterpret_cast<void*>(errorClear)},
        {Py_tp_str, reinterpret_cast<void*>(errorStr)},
        {Py_tp_members, kMembers},
        {0, nullptr},
    };
    // HAVE_GC needs the traverse slot above; an exception can sit in a cycle through its
    // traceback's frames. BASETYPE lets Python code derive from Error.
    PyType_Spec spec = {"automation.Error", sizeof(ErrorObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, slots};
    return addHeapType(module, spec, state.errorType, PyExc_Exception);
}

PyObject* raiseHresult(ModuleState& state, HRESULT hr, const char* context, int argerr) {
    return newError(state, hr, nullptr, argerr, context);
}

namespace {

// Raises what an EXCEPINFO tells (cleared here) for a call that returned hr.
PyObject* raiseFromExcepInfo(ModuleState& state, HRESULT hr, EXCEPINFO& excep, const char* context, int argerr) {
    // A server may leave the strings out until asked, so this runs before they are read.
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    PyRef source = optionalText(excep.bstrSource);
    PyRef description = optionalText(excep.bstrDescription);
    PyRef helpFile = optionalText(excep.bstrHelpFile);
    // The Python copies are made by now. Freeing comes ahead of the null checks, so a failed copy
    // does not leak the strings.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    const EXCEPINFO fields = excep;
    // Cleared so that the caller does not free the strings a second time. The numbers live on in
    // fields, whose string pointers must not be used.
    excep = EXCEPINFO{};
    if (!source || !description || !helpFile) return nullptr;
    PyRef info = PyRef::steal(Py_BuildValue("(iOOOki)", static_cast<int>(fields.wCode), source.get(), description.get(),
                                            helpFile.get(), static_cast<unsigned long>(fields.dwHelpContext),
                                            static_cast<int>(fields.scode)));
    if (!info) return nullptr;
    return newError(state, hr, info.get(), argerr, context);
}

// What Invoke puts into EXCEPINFO when the vtable entry it called returned hr: the number, and
// the thread's error information when the object says it keeps it for the interface.
void excepInfoOfCall(HRESULT hr, IUnknown* object, const IID& iid, EXCEPINFO& excep) {
    excep = EXCEPINFO{};
    excep.scode = hr;
    ComRef<ISupportErrorInfo> support;
    if (object) object->QueryInterface(IID_ISupportErrorInfo, support.putVoid());
    ComRef<IErrorInfo> info;
    // The object is asked before GetErrorInfo, because error information on the thread may stem
    // from an earlier call to something else. GetErrorInfo also takes it off the thread, so it is
    // reported once.
    if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK || GetErrorInfo(0, info.put()) != S_OK || !info)
        return;
    info->GetSource(&excep.bstrSource);
    info->GetDescription(&excep.bstrDescription);
    info->GetHelpFile(&excep.bstrHelpFile);
    info->GetHelpContext(&excep.dwHelpContext);
}

}  // namespace

// The strings count for DISP_E_EXCEPTION alone; for another hr they are freed unread and the error
// carries the bare number.
PyObject* raiseInvokeFailure(ModuleState& state, HRESULT hr, EXCEPINFO& excep, const char* context, int argerr) {
    if (hr != DISP_E_EXCEPTION) {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        excep = EXCEPINFO{};
        return raiseHresult(state, hr, context, argerr);
    }
    return raiseFromExcepInfo(state, hr, excep, context, argerr);
}

// hresult stays the hr of the call, and scode is the same number. Without error information the
// error still carries an excepinfo tuple, with None for the three texts.
PyObject* raiseCallFailure(ModuleState& state, HRESULT hr, IUnknown* object, const IID& iid, const char* context) {
    EXCEPINFO excep;
    excepInfoOfCall(hr, object, iid, excep);
    return raiseFromExcepInfo(state, hr, excep, context, 0);
}

PyObject* raiseDirectCallFailure(ModuleState& state, HRESULT hr, IUnknown* object, const IID& iid,
                                 const char* context) {
    EXCEPINFO excep;
    excepInfoOfCall(hr, object, iid, excep);
    // For a member that returned 0x80040032, hresult reads 0x80020009 and scode 0x80040032.
    return raiseFromExcepInfo(state, DISP_E_EXCEPTION, excep, context, 0);
}

void fillExcepInfo(ModuleState& state, PyObject* exception, EXCEPINFO& excep) {
    // Overwritten without freeing, so excep must not own strings on entry.
    excep = EXCEPINFO{};
    SCODE scode = E_FAIL;
    PyRef source, description;
    // An automation.Error passes on its own number and texts; another exception becomes E_FAIL
    // with a description such as "ValueError: bad value".
    if (PyObject_TypeCheck(exception, state.errorType)) {
        auto* e = reinterpret_cast<ErrorObject*>(exception);
        scode = static_cast<SCODE>(PyLong_AsUnsignedLongMask(e->scode));
        if (e->source != Py_None) source = PyRef::steal(PyObject_Str(e->source));
        if (e->description != Py_None) description = PyRef::steal(PyObject_Str(e->description));
    } else {
        description = PyRef::steal(PyUnicode_FromFormat("%s: %S", Py_TYPE(exception)->tp_name, exception));
    }
    PyErr_Clear();
    if (!source) source = PyRef::steal(PyUnicode_FromString("Python"));
    BSTR b = nullptr;
    // The strings are handed over to excep, and whoever receives it has to free them.
    if (source && bstrFromStr(source.get(), &b) == TextResult::Ok) excep.bstrSource = b;
    if (description && bstrFromStr(description.get(), &b) == TextResult::Ok) excep.bstrDescription = b;
    PyErr_Clear();
    excep.scode = scode;
}

}  // namespace pyauto
