// How the columns of a data set read their values, as the connection that opened it knows its data
// source: the code page the text comes in, and the type codes whose values it reads otherwise than
// by default (read_kind.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/narrow_text.h"
#include "resultset/read_kind.h"

namespace nuva {

struct ValueReading {
    struct Rule {
        int16_t sqlType;
        ReadKind kind;
    };

    // The code page of the moment, every code read by default: what a set knows with no connection
    // behind it.
    ValueReading() : codePage(platform::CodePage::current()) {}
    ValueReading(platform::CodePage page, std::initializer_list<Rule> rules) : codePage(std::move(page)) {
        for (const Rule& rule : rules)
            if (ruleCount < kMaxRules) this->rules[ruleCount++] = rule;
    }

    ReadKind kindOf(int16_t sqlType) const noexcept {
        for (int i = 0; i < ruleCount; ++i)
            if (rules[i].sqlType == sqlType) return rules[i].kind;
        return defaultReadKind(sqlType);
    }

    platform::CodePage codePage;
    static constexpr int kMaxRules = 8;
    Rule rules[kMaxRules] = {};
    int ruleCount = 0;
};

}  // namespace nuva
