// An Automation date (days since 1899-12-30, the fraction the time of day) as a value to pass.
#pragma once

#include "autort/variant.hpp"

namespace nuva::test {

inline rt::Variant dateValue(double days) {
    rt::Variant v;
    v.vt = VT_DATE;
    v.date = days;
    return v;
}

}  // namespace nuva::test
