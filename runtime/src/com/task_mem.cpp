// The task allocator: memory that crosses the ABI (strings and arrays handed to the caller)
// is freed by the receiver with CoTaskMemFree, whichever module allocated it.
#include <cstdlib>

#include "autort/types.h"

extern "C" {

void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, size_t cb) {
    if (!pv) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }

}  // extern "C"
