// The registry file on disk: where it is, the writers' lock, and atomic replacement.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace rt::reg {

std::string defaultRegistryPath();

// The path to read and replace: a symbolic link is followed, so that replacing the file keeps
// the link.
std::string resolveRegistryPath(const std::string& path);

// The whole file, or nullopt when it does not exist; throws RegistryError(REGDB_E_READREGDB).
std::optional<std::string> readRegistryFile(const std::string& path);

// The exclusive lock of writers, held while the object lives (the descriptor of "<file>.lock").
class WriterLock {
public:
    explicit WriterLock(const std::string& registryPath);  // creates missing folders; waits
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();

private:
    int fd_ = -1;
};

// Writes "<file>.tmp", flushes it, and renames it over the file; throws
// RegistryError(REGDB_E_WRITEREGDB) with the file left as it was.
void replaceRegistryFile(const std::string& path, const std::string& contents);

// Test hook: called with the temporary file's path once it is complete, just before the rename.
void setBeforeReplaceHook(std::function<void(const std::string&)> hook);

}  // namespace rt::reg
