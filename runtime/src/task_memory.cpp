#include <cstdlib>

#include "autort/types.h"

extern "C" {

// A zero-byte request still gets a distinct block, so that success is never reported as null.
void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, size_t cb) { return std::realloc(pv, cb ? cb : 1); }

void CoTaskMemFree(void* pv) { std::free(pv); }
}
