// The registry file on disk: where it is, the writers' lock, and atomic replacement.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rt::reg {

// The user's file: $AUTOMATION_REGISTRY, else ${XDG_DATA_HOME:-$HOME/.local/share}/automation/registry.reg.
// In a program that runs with more rights than its caller (secureExecution) the environment is
// not read: the file is in the home of the user whose rights the program has.
std::string defaultRegistryPath();
// The machine-wide file: $AUTOMATION_MACHINE_REGISTRY (not in secureExecution), else the one the
// build names (/var/lib/automation/registry.reg).
std::string machineRegistryPath();
// Set-user-ID, set-group-ID or file capabilities: the process has rights its caller lacks.
bool secureExecution() noexcept;

// The path to read and replace: a symbolic link is followed, so that replacing the file keeps
// the link.
std::string resolveRegistryPath(const std::string& path);

// One version of a file. Writers never change a file in place but rename a new one over it, so
// a new version has a new inode; size and times tell apart two versions that reuse one.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0;  // nanoseconds
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A registry file's path as resolveRegistryPath gives it, with what the same look-up found there:
// a reader learns both from one status check of a file that is no link.
struct LocatedFile {
    std::string path;
    std::optional<FileStamp> now;  // a regular file's stamp, or FileStamp{} for no file; unset when unclear
};
LocatedFile locateRegistryFile(const std::string& path);

struct FileContents {
    FileStamp stamp;
    std::optional<std::string> text;  // nullopt: there is no such file
};

// The file as it is now, stamped from the descriptor it is read through; nullopt, with nothing
// read, when `known` is still its stamp. `now`, when set, is the file's stamp as a look-up just
// found it (locateRegistryFile), so that an unchanged file costs no further check. Throws
// RegistryError(REGDB_E_READREGDB).
std::optional<FileContents> readRegistryFileIfChanged(const std::string& path, const FileStamp* known,
                                                      const std::optional<FileStamp>& now = std::nullopt);

// The whole file, or nullopt when it does not exist; throws RegistryError(REGDB_E_READREGDB).
std::optional<std::string> readRegistryFile(const std::string& path);

// The exclusive lock of writers, held while the object lives (the descriptor of "<file>.lock",
// which only its owner may open: one that others may open is replaced). Waits while other writers
// hold it; throws RegistryError(REGDB_E_WRITEREGDB) naming the lock and its holder once it has
// waited the patience (30 s) without the registry changing.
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
// Test hook: how long a writer waits for a lock holder that changes nothing.
void setWriterLockPatience(std::chrono::milliseconds patience);

}  // namespace rt::reg
