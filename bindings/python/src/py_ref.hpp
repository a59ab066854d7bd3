// Small owners for the Python side: one reference, the interpreter lock released or taken for a
// scope. Every early return gives back what it took.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// What CPython 3.10 added and the module uses, for 3.9.
#if PY_VERSION_HEX < 0x030A0000
inline PyObject* Py_NewRef(PyObject* o) {
    Py_INCREF(o);
    return o;
}
inline int PyModule_AddObjectRef(PyObject* module, const char* name, PyObject* value) {
    Py_XINCREF(value);
    const int done = PyModule_AddObject(module, name, value);
    if (done < 0) Py_XDECREF(value);
    return done;
}
#endif

#include <utility>

namespace pyauto {

class PyRef {
public:
    PyRef() noexcept = default;
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    PyRef& operator=(PyRef&& o) noexcept {
        if (this != &o) {
            Py_XDECREF(p_);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~PyRef() { Py_XDECREF(p_); }

    // Takes over a new reference (null stays null: the error is the caller's to pass on).
    static PyRef steal(PyObject* p) noexcept {
        PyRef r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    static PyRef borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return steal(p);
    }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller.
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// What the calling thread's calls leave for the binding once they return: the thread state that
// the innermost release of the interpreter lock saved (the host pump takes the lock with it for a
// moment), and an exception that the pump caught meanwhile (a KeyboardInterrupt), raised when the
// call returns.
struct CallState {
    PyThreadState* released = nullptr;
    PyObject* interrupt = nullptr;  // owned
};
extern thread_local constinit CallState callState;

// The interpreter lock is released for the scope: around calls that may block or pump events.
class GilReleased {
public:
    GilReleased() noexcept : state_(PyEval_SaveThread()), outer_(callState.released) { callState.released = state_; }
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;
    // A daemon thread that comes back while the interpreter shuts down is ended right here
    // (pthread_exit unwinds its stack): the unwinding must be let through, not terminate.
    ~GilReleased() noexcept(false) {
        callState.released = outer_;
        PyEval_RestoreThread(state_);
    }

private:
    PyThreadState* state_;
    PyThreadState* outer_;
};

// The interpreter lock is released for the scope when `release` says so.
class GilReleasedIf {
public:
    explicit GilReleasedIf(bool release) noexcept : state_(release ? PyEval_SaveThread() : nullptr), outer_(nullptr) {
        if (state_) outer_ = std::exchange(callState.released, state_);
    }
    GilReleasedIf(const GilReleasedIf&) = delete;
    GilReleasedIf& operator=(const GilReleasedIf&) = delete;
    ~GilReleasedIf() noexcept(false) {
        if (!state_) return;
        callState.released = outer_;
        PyEval_RestoreThread(state_);
    }

private:
    PyThreadState* state_;
    PyThreadState* outer_;
};

// The interpreter lock is held for the scope, from any thread (event sinks, posted releases). On a
// thread that is inside a call of the binding it is taken with the thread state the call saved,
// so that the callback runs in the interpreter that made the call (PyGILState knows only the
// thread's first one); elsewhere with the thread's own state.
class GilHeld {
public:
    GilHeld() noexcept : outer_(callState.released) {
        if (outer_) {
            callState.released = nullptr;
            PyEval_RestoreThread(outer_);
        } else {
            state_ = PyGILState_Ensure();
        }
    }
    GilHeld(const GilHeld&) = delete;
    GilHeld& operator=(const GilHeld&) = delete;
    ~GilHeld() {
        if (outer_) {
            PyEval_SaveThread();
            callState.released = outer_;
        } else {
            PyGILState_Release(state_);
        }
    }

private:
    PyGILState_STATE state_{};
    PyThreadState* outer_;
};

// Makes a heap type of the module instance (PyType_FromModuleAndSpec, so that its methods find the
// module), keeps it in `slot` (the state's reference) and adds it to the module under its short
// name. `base` is a type or a tuple of types, or null.
inline bool addHeapType(PyObject* module, PyType_Spec& spec, PyTypeObject*& slot, PyObject* base = nullptr) {
    PyObject* bases = base && !PyTuple_Check(base) ? PyTuple_Pack(1, base) : nullptr;  // 3.9 takes a tuple only
    if (base && !PyTuple_Check(base) && !bases) return false;
    PyObject* type = PyType_FromModuleAndSpec(module, &spec, bases ? bases : base);
    Py_XDECREF(bases);
    if (!type) return false;
    slot = reinterpret_cast<PyTypeObject*>(type);
    const char* name = spec.name;
    for (const char* c = spec.name; *c; ++c)
        if (*c == '.') name = c + 1;
    return PyModule_AddObjectRef(module, name, type) == 0;
}

}  // namespace pyauto
