/*
 * Declares the setter for the calling thread's class-load diagnostic.
 */
#pragma once

#include <string>

namespace rt::com {

void setLoadDiagnostic(std::string text) noexcept;

}  // namespace rt::com
