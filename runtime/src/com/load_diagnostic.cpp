/*
 * Keeps one diagnostic text per thread: the setter swaps it in, the reader copies it.
 */
#include "com/load_diagnostic.hpp"

#include "autort/com.hpp"

namespace rt {
namespace {
thread_local std::string diagnostic;
}

void com::setLoadDiagnostic(std::string text) noexcept { diagnostic.swap(text); }

std::string classLoadDiagnostic() { return diagnostic; }

}  // namespace rt
