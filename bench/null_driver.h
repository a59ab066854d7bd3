// A driver manager that does nothing but serve one fixed row many times, installed in place of
// unixODBC for its lifetime. It keeps no record of the calls, so what a benchmark measures over it
// is the component's own cost: handle look-ups, text conversion, placeholder fill, value storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/driver_manager.h"

namespace nuva::bench {

class NullDriver {
public:
    struct Column {
        std::string name;
        int16_t type = 12;  // SQL_VARCHAR
        std::optional<std::string> value;  // every row's value; nullopt is NULL
    };

    NullDriver(std::vector<Column> columns, int64_t rows);
    ~NullDriver();
    NullDriver(const NullDriver&) = delete;
    NullDriver& operator=(const NullDriver&) = delete;

    // Bytes of the last statement text the driver received.
    int32_t lastExecLength() const noexcept { return lastExecLength_; }
    // Bytes of value text served since the last call.
    int64_t takeServedBytes() noexcept;

private:
    friend struct NullDriverCalls;
    static NullDriver* active_;

    std::vector<Column> columns_;
    int64_t rows_;
    int32_t lastExecLength_ = 0;
    int64_t servedBytes_ = 0;
    odbc::dm::ScopedApi* installed_ = nullptr;
};

}  // namespace nuva::bench
