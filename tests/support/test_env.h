// What tests need from the environment that scripts/test prepares. A missing variable fails the
// test that needs it (never a skip).
#pragma once

#include <filesystem>
#include <string>

#include "autort/string.hpp"

namespace nuva::test {

// The variable's value; throws (failing the test) when it is not set.
std::string requireEnv(const char* name);
rt::String requireEnvText(const char* name);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace nuva::test
