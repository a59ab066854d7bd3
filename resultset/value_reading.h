// How the columns of a data set read their values, as the connection that opened it knows its data
// source: the code page the text comes in, and which numeric columns may be read as integers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/narrow_text.h"

namespace nuva {

struct ValueReading {
    // The code page of the moment, no integer reads: what a set knows with no connection behind it.
    ValueReading() : codePage(platform::CodePage::current()) {}
    ValueReading(platform::CodePage page, std::initializer_list<int16_t> integers) : codePage(std::move(page)) {
        for (int16_t code : integers)
            if (integerCount < kMaxIntegerTypes) integerTypes[integerCount++] = code;
    }

    // The type codes whose every value the data source delivers as a plain decimal integer within
    // 64 signed bits: read as an integer, such a value gives the Double its text gives. (SQLite
    // lets any column hold any text, so it has none.)
    bool readsAsInteger(int16_t sqlType) const noexcept {
        for (int i = 0; i < integerCount; ++i)
            if (integerTypes[i] == sqlType) return true;
        return false;
    }

    platform::CodePage codePage;
    static constexpr int kMaxIntegerTypes = 4;
    int16_t integerTypes[kMaxIntegerTypes] = {};
    int integerCount = 0;
};

}  // namespace nuva
