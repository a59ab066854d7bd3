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
    static constexpr int kMaxRules = 8;
    // Up to kMaxRules rules, kept in place: a block that a data source's description holds ready.
    struct Rules {
        constexpr Rules() = default;
        constexpr Rules(std::initializer_list<Rule> list) {
            for (const Rule& rule : list)
                if (count < kMaxRules) items[count++] = rule;
        }
        Rule items[kMaxRules] = {};
        int count = 0;
    };

    // The code page of the moment, every code read by default: what a set knows with no connection
    // behind it.
    ValueReading() : codePage(platform::CodePage::current()) {}
    ValueReading(platform::CodePage page, const Rules& rules) : codePage(std::move(page)), rules(rules) {}

    ReadKind kindOf(int16_t sqlType) const noexcept {
        for (int i = 0; i < rules.count; ++i)
            if (rules.items[i].sqlType == sqlType) return rules.items[i].kind;
        return defaultReadKind(sqlType);
    }

    platform::CodePage codePage;
    Rules rules;
};

}  // namespace nuva
