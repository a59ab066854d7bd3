// The operating-system services the component leans on besides ODBC.
#pragma once

#include <cstdint>

namespace nuva::platform {

// Writes the computer's name into buffer, NUL-terminated when it fits within size bytes (the
// GetComputerNameA role); on return size holds the name's length. A buffer one byte larger than
// size, zero-filled, always ends in a NUL.
bool getComputerName(char* buffer, uint32_t& size) noexcept;

// Returns after about that many milliseconds.
void sleepMilliseconds(uint32_t milliseconds) noexcept;

}  // namespace nuva::platform
