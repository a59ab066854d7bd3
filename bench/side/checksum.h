// What every side-by-side client computes from the rows it reads, so that all of them can be
// checked against one another: the same figures from the same data, whatever the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nuva::side {

// CRC-32 (the zlib/PNG polynomial), so that the Python client can use zlib.crc32.
class Crc32 {
public:
    void add(const unsigned char* bytes, size_t size) noexcept {
        uint32_t c = ~crc_;
        for (size_t k = 0; k < size; ++k) c = table()[(c ^ bytes[k]) & 0xFF] ^ (c >> 8);
        crc_ = ~c;
    }
    // UTF-16 text that holds only ASCII, as its bytes; false for any other character.
    bool addAscii(const char16_t* text, size_t size) noexcept {
        uint32_t c = ~crc_;
        for (size_t k = 0; k < size; ++k) {
            if (text[k] > 0x7F) return false;
            c = table()[(c ^ static_cast<unsigned char>(text[k])) & 0xFF] ^ (c >> 8);
        }
        crc_ = ~c;
        return true;
    }
    uint32_t value() const noexcept { return crc_; }

private:
    static const uint32_t* table() noexcept {
        static const struct Table {
            uint32_t t[256];
            Table() {
                for (uint32_t n = 0; n < 256; ++n) {
                    uint32_t c = n;
                    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                    t[n] = c;
                }
            }
        } table;
        return table.t;
    }
    uint32_t crc_ = 0;
};

// One row of the table is (id INTEGER, r REAL, s VARCHAR(20), l VARCHAR(100), n INTEGER or NULL).
// A NULL n counts as 0, as a numeric column's NULL reads through the component.
struct Checksum {
    int64_t rows = 0;
    uint64_t integers = 0;  // id + 3 n, wrapping
    int64_t quarters = 0;   // r × 4 (every r is a multiple of 0.25)
    Crc32 text;             // s then l of every row, in id order

    void addNumbers(int64_t id, double r, int64_t n) noexcept {
        integers += static_cast<uint64_t>(id) + 3 * static_cast<uint64_t>(n);
        quarters += static_cast<int64_t>(r * 4);
    }
    void print() const {
        std::printf("rows=%lld integers=%llu quarters=%lld crc=%08x\n", static_cast<long long>(rows),
                    static_cast<unsigned long long>(integers), static_cast<long long>(quarters), text.value());
    }
};

}  // namespace nuva::side
