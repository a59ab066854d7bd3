/*
 * Reads the variables tests depend on, and lets a test use a folder or change a variable without
 * leaving traces, each constructor taking what the destructor gives back.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <stdexcept>

namespace nuva::test {

std::string requireEnv(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as missing.
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run the tests through scripts/test");
    return value;
}

rt::String requireEnvText(const char* name) { return rt::fromUtf8(requireEnv(name)); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuva-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// An unset variable leaves saved_ without a value, which restore() turns into unsetenv.
SavedEnv::SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
}

void SavedEnv::set(const char* value) {
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace nuva::test
