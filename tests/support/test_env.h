// What tests need from the environment that scripts/test prepares. A missing variable fails the
// test that needs it (never a skip).
#pragma once

#include <filesystem>
#include <optional>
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

// One environment variable, given back its value (or its absence) when the object goes.
class SavedEnv {
public:
    explicit SavedEnv(const char* name);
    ~SavedEnv() { restore(); }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;
    void set(const char* value);  // nullptr unsets it
    void restore() { set(saved_ ? saved_->c_str() : nullptr); }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace nuva::test
