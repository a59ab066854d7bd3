#include <algorithm>
#include <iterator>

#include "autort/string.hpp"

// Simple (one code unit to one code unit), locale-independent upper-case mapping of the Basic
// Multilingual Plane. Surrogates and supplementary characters are left as they are.
namespace rt {

namespace {

struct CaseRun {
    char16_t first;
    char16_t last;
    int32_t delta;
    uint16_t step;
};

constexpr CaseRun kUpperRuns[] = {
#include "values/case_table.inc"
};

char16_t upperOf(char16_t c) noexcept {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    auto it = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                               [](char16_t v, const CaseRun& r) { return v < r.first; });
    if (it == std::begin(kUpperRuns)) return c;
    const CaseRun& r = *std::prev(it);
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return char16_t(int32_t(c) + r.delta);
}

}  // namespace

char16_t toUpper(char16_t c) noexcept { return upperOf(c); }

String toUpper(StringView text) {
    String out(text);
    for (char16_t& c : out) c = upperOf(c);
    return out;
}

bool equalsNoCase(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && upperOf(a[i]) != upperOf(b[i])) return false;
    return true;
}

}  // namespace rt
