// Ctrl-C and other signals while a call is held up: Python runs its signal handlers only between
// bytecodes, so the binding, as the host, runs them on every turn of a busy wait (its host pump,
// with the interpreter lock taken only for that), and SIGINT also asks the runtime to end what the
// main thread is held up in (a statement is cancelled where the driver allows). The call then
// fails, and the exception of the handler (KeyboardInterrupt) is raised in place of its error.
#pragma once

#include "py_ref.hpp"

namespace pyauto {

// Once per process, from the main interpreter: SIGINT's handler asks the runtime to end the main
// thread's wait, and to cancel its statement, before Python's own handler runs (only while
// Python's handler is the one that the import found: signal.signal() puts Python's back alone).
// The runtime's cancelling thread starts with it.
void chainInterruptHandler();
// The host pump of a thread's apartment (the calling thread's).
void installHostPump();

// What a call ends with, once it returned and the lock is held again: result (or the error set)
// unless a signal handler raised meanwhile, whose exception then goes instead, with the call's
// error as its context.
PyObject* raiseInterruptInstead(PyObject* result);
inline PyObject* finishCall(PyObject* result) {
    if (result && !callState.interrupt) return result;
    return raiseInterruptInstead(result);
}

}  // namespace pyauto
