// Small owners for the Python side: one reference, the interpreter lock released or taken for a
// scope. Every early return gives back what it took.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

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

// The interpreter lock is held for the scope, from any thread (event sinks, posted releases).
class GilHeld {
public:
    GilHeld() noexcept : state_(PyGILState_Ensure()), outer_(callState.released) { callState.released = nullptr; }
    GilHeld(const GilHeld&) = delete;
    GilHeld& operator=(const GilHeld&) = delete;
    ~GilHeld() {
        callState.released = outer_;
        PyGILState_Release(state_);
    }

private:
    PyGILState_STATE state_;
    PyThreadState* outer_;
};

}  // namespace pyauto

#include <cstring>

namespace pyauto {

// A static type object with only its name and size set; the rest is filled in before
// PyType_Ready.
inline PyTypeObject staticType(const char* name, size_t size) {
    PyTypeObject t;
    std::memset(&t, 0, sizeof t);
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = name;
    t.tp_basicsize = static_cast<Py_ssize_t>(size);
    return t;
}

}  // namespace pyauto

namespace pyauto {

// Readies a static type and adds it to the module under its short name.
inline bool addType(PyObject* module, const char* name, PyTypeObject& type) {
    return PyType_Ready(&type) == 0 && PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(&type)) == 0;
}

}  // namespace pyauto
