// A private registry file for one test: a fresh folder, with AUTOMATION_REGISTRY pointing into it
// while the object lives.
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
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "autort-reg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        file_ = dir_ + "/registry.reg";
        if (const char* old = getenv("AUTOMATION_REGISTRY")) saved_ = old;
        setenv("AUTOMATION_REGISTRY", file_.c_str(), 1);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    ~TempRegistry() {
        if (saved_)
            setenv("AUTOMATION_REGISTRY", saved_->c_str(), 1);
        else
            unsetenv("AUTOMATION_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& dir() const { return dir_; }
    const std::string& file() const { return file_; }

    std::string contents() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void write(const std::string& text) const {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::string dir_;
    std::string file_;
    std::optional<std::string> saved_;
};
