/* Posting events to a thread's queue from C or any other language. A thread's token names its
 * queue; the event runs on that thread the next time it pumps (ProcessPendingEvents). */
#ifndef AUTORT_EVENTS_H
#define AUTORT_EVENTS_H

#include "autort/types.h"

AUTORT_BEGIN_C

/* The calling thread's token (never 0); creates the thread's queue on first use. */
AUTORT_API uint64_t RtCurrentThreadToken(void);
/* Queues fn(ctx) on the thread named by the token. E_POINTER without fn; E_INVALIDARG when the
 * token names no live thread (fn is then never called, ctx stays the caller's). Events still
 * queued when their thread ends are dropped without being called. */
AUTORT_API HRESULT RtPostEvent(uint64_t threadToken, void (*fn)(void* ctx), void* ctx);
/* The queue's file descriptor (readable while events are pending), or -1. */
AUTORT_API int RtEventQueueFd(uint64_t threadToken);
/* Runs the calling thread's pending events (see rt::ProcessPendingEvents), then its host pump. */
AUTORT_API void RtProcessPendingEvents(void);

/* What a host's own loop would run while the thread is held up in a call: a toolkit's window
 * messages, a script host's signal handlers. */
typedef void (*RtHostPump)(void* context);
/* Sets the calling thread's host pump: every RtProcessPendingEvents (so every turn of a busy wait)
 * calls pump(context) after the thread's queued events. A pump may end the wait in progress with
 * RtEndWait(RtCurrentThreadToken()). NULL removes it. previous and previousContext, when not NULL,
 * receive the pump set before, so that the new one can call it in turn. */
AUTORT_API void RtSetHostPump(RtHostPump pump, void* context, RtHostPump* previous, void** previousContext);

/* Ends what the thread named by the token is held up in: a busy wait in progress ends (the call
 * waiting for a busy NUVA connection fails with its busy error 0x80040033), and, once
 * RtEnableCancelling has run, a driver call in progress is cancelled where the driver allows
 * (ODBC's SQLCancel: the statement then fails with the driver's error). A request while the
 * thread does neither has no effect. Async-signal-safe: a signal handler (SIGINT's, for Ctrl-C)
 * or any thread may call it. E_INVALIDARG when the token names no live thread. */
AUTORT_API HRESULT RtEndWait(uint64_t threadToken);
/* Lets RtEndWait cancel driver calls, not only end busy waits: starts the runtime's cancelling
 * thread, which makes the driver's cancel call for the thread that is held up in one (a signal
 * handler may not make it). Call it once, from normal code, before a signal handler may call
 * RtEndWait; later calls do nothing. It is opt-in because a process with a second thread loses
 * the C library's single-thread fast paths (malloc's, for one). E_OUTOFMEMORY when the thread
 * cannot start. */
AUTORT_API HRESULT RtEnableCancelling(void);

AUTORT_END_C

#endif
