/*
 * Asks the operating system for the computer's name and for timed waits.
 */
#include "platform/host.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace nuva::platform {

bool getComputerName(char* buffer, uint32_t& size) noexcept {
    if (!buffer || size == 0) return false;
    const bool ok = gethostname(buffer, size) == 0;
    size = static_cast<uint32_t>(strnlen(buffer, size));
    return ok;
}

void sleepMilliseconds(uint32_t milliseconds) noexcept {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into left, so after a signal the loop sleeps only the
    // rest.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

}  // namespace nuva::platform
