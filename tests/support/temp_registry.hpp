// Private registry files for one test: a fresh folder, with AUTOMATION_REGISTRY (the user's file)
// and AUTOMATION_MACHINE_REGISTRY (the machine-wide file, missing until written) pointing into it
// while the object lives, so that no test sees what this machine has registered.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

class TempRegistry {
public:
    // The old values are saved before either variable is changed, so the destructor can put them
    // back.
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "autort-reg-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        file_ = dir_ + "/registry.reg";
        // The machine folder is not created here; a test that wants this file must make the folder
        // first.
        machineFile_ = dir_ + "/machine/registry.reg";
        if (const char* old = getenv("AUTOMATION_REGISTRY")) saved_ = old;
        if (const char* old = getenv("AUTOMATION_MACHINE_REGISTRY")) savedMachine_ = old;
        setenv("AUTOMATION_REGISTRY", file_.c_str(), 1);
        setenv("AUTOMATION_MACHINE_REGISTRY", machineFile_.c_str(), 1);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    ~TempRegistry() {
        restore("AUTOMATION_REGISTRY", saved_);
        restore("AUTOMATION_MACHINE_REGISTRY", savedMachine_);
        // With an error_code the removal reports failure without throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& dir() const { return dir_; }
    const std::string& file() const { return file_; }
    const std::string& machineFile() const { return machineFile_; }

    // Gives empty text when the file does not exist yet, the same as for an empty file.
    std::string contents() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Replaces the whole file; nothing is appended.
    void write(const std::string& text) const {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    // An absent value means the variable was unset, which differs from set but empty, so it is
    // removed again.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::string dir_;
    std::string file_;
    std::string machineFile_;
    std::optional<std::string> saved_;
    std::optional<std::string> savedMachine_;
};
