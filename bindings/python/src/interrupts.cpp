#include "interrupts.hpp"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "autort/events.h"

namespace pyauto {

constinit thread_local CallState callState;

namespace {

unsigned long mainThread = 0;          // Python's ident of the main thread, once known
std::atomic<uint64_t> mainToken{0};    // the runtime's token of the main thread, once it has one
struct sigaction pythonSigint {};      // the handler that SIGINT had before the binding's

// The pump of the thread's host before the binding's, called first.
thread_local RtHostPump outerPump = nullptr;
thread_local void* outerPumpContext = nullptr;
// When the pump last ran the signal handlers: at most every 10 ms, so that the pumps inside a
// call (one per described column) do not take the lock each time.
thread_local int64_t lastCheck = -1000;

int64_t milliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The exception set, taken over (null when none), and the other way round.
PyObject* takeRaised() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &trace);
    if (value && trace) PyException_SetTraceback(value, trace);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    return value;
#endif
}

void restoreRaised(PyObject* value) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(value);
#else
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value, PyException_GetTraceback(value));
#endif
}

// Raises `interrupt` (taken over) with the error set, if any, as its context.
PyObject* raiseWithContext(PyObject* interrupt) {
    if (PyObject* failure = takeRaised()) PyException_SetContext(interrupt, failure);
    restoreRaised(interrupt);
    return nullptr;
}

void endMainThreadWait(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (const uint64_t token = mainToken.load(std::memory_order_relaxed)) RtEndWait(token);
    errno = saved;
    if (pythonSigint.sa_flags & SA_SIGINFO) pythonSigint.sa_sigaction(signal, info, context);
    else pythonSigint.sa_handler(signal);
}

void hostPump(void*) {
    if (outerPump) outerPump(outerPumpContext);
    CallState& state = callState;
    PyThreadState* released = state.released;
    if (!released || state.interrupt) return;  // the lock is this thread's already, or the call ends anyway
    const int64_t now = milliseconds();
    if (now - lastCheck < 10) return;
    lastCheck = now;
    state.released = nullptr;
    PyEval_RestoreThread(released);
    if (PyErr_CheckSignals() < 0) {
        state.interrupt = takeRaised();
        RtEndWait(RtCurrentThreadToken());
    }
    PyEval_SaveThread();
    state.released = released;
}

bool onMainThread() { return mainThread != 0 && PyThread_get_thread_ident() == mainThread; }

}  // namespace

void chainInterruptHandler() {
    static bool done = false;
    if (done) return;
    done = true;
    PyRef threading = PyRef::steal(PyImport_ImportModule("threading"));
    PyRef main = PyRef::steal(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
    PyRef ident = PyRef::steal(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
    if (ident) mainThread = PyLong_AsUnsignedLong(ident.get());
    if (!ident || PyErr_Occurred()) {
        PyErr_Clear();
        mainThread = 0;
        return;
    }
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    const bool function = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                           : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (!function) return;  // Python does not handle SIGINT here: nothing to end a wait for
    // The thread that cancels a statement for the main thread while it is held up in the driver.
    if (FAILED(RtEnableCancelling())) return;
    pythonSigint = current;
    struct sigaction chained = current;
    chained.sa_flags = current.sa_flags | SA_SIGINFO;
    chained.sa_sigaction = endMainThreadWait;
    sigaction(SIGINT, &chained, nullptr);
}

void installHostPump() {
    if (!onMainThread()) return;  // Python runs signal handlers on its main thread only
    mainToken.store(RtCurrentThreadToken(), std::memory_order_relaxed);
    RtSetHostPump(hostPump, nullptr, &outerPump, &outerPumpContext);
}

PyObject* raiseInterruptInstead(PyObject* result) {
    if (PyObject* interrupt = std::exchange(callState.interrupt, nullptr)) {
        Py_XDECREF(result);
        return raiseWithContext(interrupt);
    }
    if (result || !onMainThread() || !PyErr_Occurred()) return result;
    // A call that failed because a signal ended it (a cancelled statement): its handler now.
    PyObject* failure = takeRaised();
    if (PyErr_CheckSignals() == 0) {
        restoreRaised(failure);
        return nullptr;
    }
    PyObject* interrupt = takeRaised();
    restoreRaised(failure);
    return raiseWithContext(interrupt);
}

}  // namespace pyauto
