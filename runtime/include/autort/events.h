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
/* Runs the calling thread's pending events (see rt::ProcessPendingEvents). */
AUTORT_API void RtProcessPendingEvents(void);

AUTORT_END_C

#endif
