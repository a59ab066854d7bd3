// The rows of the side-by-side table, made from their number alone, so that a file and a server
// table of the same size hold the same values.
#pragma once

#include <cstdint>
#include <string>

namespace nuva::side {

struct Row {
    int64_t id;
    double r;        // a multiple of 0.25: exact in binary and in any decimal text of it
    std::string s;   // 4 to 20 ASCII characters
    std::string l;   // 10 to 100 ASCII characters
    bool nIsNull;    // one row in ten
    int64_t n;       // 1 to 100,000 otherwise
};

inline uint64_t mix(uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline std::string textOf(uint64_t seed, size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -";
    std::string out(length, ' ');
    for (size_t k = 0; k < length; ++k) {
        if (k % 10 == 0) seed = mix(seed);
        out[k] = alphabet[(seed >> (6 * (k % 10))) & 63];
    }
    return out;
}

inline Row rowOf(int64_t id) {
    const uint64_t x = mix(static_cast<uint64_t>(id));
    const uint64_t y = mix(x);
    Row row;
    row.id = id;
    row.r = static_cast<double>(static_cast<int64_t>(y >> 20) % 4000001 - 2000000) / 4.0;
    row.s = textOf(x, 4 + x % 17);
    row.l = textOf(y, 10 + (y >> 8) % 91);
    row.nIsNull = id % 10 == 0;
    row.n = row.nIsNull ? 0 : static_cast<int64_t>((x >> 32) % 100000 + 1);
    return row;
}

}  // namespace nuva::side
