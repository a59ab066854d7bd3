// Where in the input a construct came from, and the compiler's error reporting.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace idlc {

struct Loc {
    std::shared_ptr<const std::string> file;
    int line = 0;
    int col = 0;

    std::string str() const {
        return (file ? *file : std::string("<input>")) + ":" + std::to_string(line) + ":" +
               std::to_string(col);
    }
};

// Stops the compilation at the first syntax error.
struct SyntaxError : std::runtime_error {
    SyntaxError(const Loc& loc, const std::string& message)
        : std::runtime_error(loc.str() + ": error: " + message) {}
};

// Collects semantic errors so that one run reports all of them.
class Diagnostics {
public:
    void error(const Loc& loc, const std::string& message) {
        messages_.push_back(loc.str() + ": error: " + message);
    }
    bool failed() const { return !messages_.empty(); }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

}  // namespace idlc
