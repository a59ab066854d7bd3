// An independent reader to compare the component with: the driver manager's functions called
// directly on a connection of its own, each value read in one call into a buffer it fits and cut
// at the length the driver reports, each name described into a buffer it fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuva::test {

class PlainReader {
public:
    struct Result {
        std::vector<std::string> names;
        std::vector<int16_t> types;
        std::vector<std::vector<std::optional<std::string>>> rows;  // NULL as nullopt
    };

    // Fails (throws) when the connection cannot be made.
    explicit PlainReader(const std::string& connectionString);
    ~PlainReader();
    PlainReader(const PlainReader&) = delete;
    PlainReader& operator=(const PlainReader&) = delete;

    // Runs a statement; throws with the driver's message when it fails.
    void exec(const std::string& sql);
    // Every row of a query, each column read as text (SQL_C_CHAR) or as the C type given for it
    // (SQL_C_BINARY: its bytes; SQL_C_DOUBLE, SQL_C_SBIGINT: the value's own bytes).
    Result query(const std::string& sql, const std::vector<int16_t>& cTypes = {});

private:
    void* env_ = nullptr;
    void* dbc_ = nullptr;
};

}  // namespace nuva::test
