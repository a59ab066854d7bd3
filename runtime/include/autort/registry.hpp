// The registration store: keys and values in REGEDIT4 text files, for class loading, type-library
// registration and servers' registration code.
//
// Two files, as COM has per-user and per-machine classes:
//   the user's     $AUTOMATION_REGISTRY when set, else ${XDG_DATA_HOME:-$HOME/.local/share}/automation/registry.reg
//   the machine's  $AUTOMATION_MACHINE_REGISTRY when set, else /var/lib/automation/registry.reg
// Readers (class loading, ProgIDs, registered type libraries) see the user's file over the
// machine's: a class, interface, type library or ProgID that the user's file registers hides the
// machine's entry of the same name whole. Writers (registration) change one file: the user's,
// unless the process has chosen the machine scope (regsvr --machine), in which it also reads the
// machine's file alone, as an installer must.
//
// Keys are full paths from a root ("HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32"; HKCR, HKCU,
// HKLM, HKU and HKCC abbreviate the roots). Key and value names are compared without regard to
// case and keep the spelling they were created with. Text is UTF-8, kept byte for byte;
// it cannot hold NUL, CR or LF, which REGEDIT4 has no way to write. The empty value name is the
// key's default value ("@" in the file).
//
// Readers take a snapshot without locking: writers replace the file by renaming a complete new
// one over it, so a reader always sees one whole version. A file is parsed once and kept until
// it changes (another inode, size or time), so a look-up costs a stat while nothing is
// registered and still sees what another process registers. An edit holds an exclusive lock
// (flock on "<file>.lock") from the moment it reads until it commits or is dropped, so concurrent
// read-modify-write transactions, from any thread or process, lose nothing. Only the lock file's
// owner may open it (0600; one that others may open is replaced), so no other user can hold the
// lock of a machine-wide registration; a writer waits while other writers come and go, and gives
// up with REGDB_E_WRITEREGDB, naming the lock and its holder, once the registry has not changed
// for 30 seconds.
//
// A program that runs with more rights than its caller (set-user-ID, set-group-ID, file
// capabilities) takes no location from the environment and reads the machine's file alone, so
// that it loads no library its caller names. The new version is
// written to "<file>.tmp", flushed to disk and renamed over the file: a writer that dies before the
// rename leaves the previous file as it was.
//
// A file that cannot be parsed is reported with REGDB_E_READREGDB, to readers and writers alike:
// an edit refuses to start rather than replace what it could not read, and the file stays as it
// is until someone repairs it. A missing or empty file is an empty registry.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "autort/types.h"

namespace rt {

// A failure of the store; code() is the HRESULT a COM caller gets for it (REGDB_E_READREGDB,
// REGDB_E_WRITEREGDB, E_INVALIDARG for a key path or text the store cannot hold, E_UNEXPECTED for
// a write to a snapshot).
class AUTORT_API RegistryError : public std::runtime_error {
public:
    RegistryError(HRESULT code, const std::string& message);
    HRESULT code() const noexcept { return code_; }

private:
    HRESULT code_;
};

// Raw data with its registry type number: 3 (REG_BINARY) unless the file says "hex(n):".
struct RegBinary {
    uint32_t type = 3;
    std::vector<uint8_t> bytes;
    friend bool operator==(const RegBinary&, const RegBinary&) = default;
};

// A string, a DWORD or raw data.
using RegValue = std::variant<std::string, uint32_t, RegBinary>;

// Which file registration writes.
enum class RegistryScope { user, machine };

class AUTORT_API Registry {
public:
    // The environment is read on every call.
    static std::string userPath();
    static std::string machinePath();
    // The file that edits write: the user's, or in the machine scope the machine's.
    static std::string path();
    // For the whole process; the user scope until changed.
    static void setScope(RegistryScope scope) noexcept;
    static RegistryScope scope() noexcept;

    // What readers see now: the user's file over the machine's (the machine's alone in the
    // machine scope). file() names the user's file.
    static Registry read();
    // A snapshot of one file as it is now.
    static Registry read(const std::string& file);
    // A transaction on path() or on one file: takes the writers' lock (waiting for it), then reads.
    // Changes reach the file only through commit(); dropping the object without commit() discards
    // them. A thread must not open a second edit of the same file while it holds one: it would
    // wait for itself.
    static Registry edit();
    static Registry edit(const std::string& file);

    Registry(Registry&&) noexcept;
    Registry& operator=(Registry&&) noexcept;
    ~Registry();

    const std::string& file() const noexcept;
    bool isEdit() const noexcept;

    bool keyExists(std::string_view key) const;
    std::optional<RegValue> getValue(std::string_view key, std::string_view name = {}) const;
    // Nullopt when the key or value is missing or holds another kind of value.
    std::optional<std::string> getString(std::string_view key, std::string_view name = {}) const;
    std::optional<uint32_t> getDword(std::string_view key, std::string_view name = {}) const;
    // Direct subkeys and value names (the default value as ""), as spelled when created; empty
    // when the key is missing.
    std::vector<std::string> subkeys(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;

    // Writes create the key and any missing parent; a value replaces one of the same name.
    void createKey(std::string_view key);
    void setValue(std::string_view key, std::string_view name, RegValue value);
    void setString(std::string_view key, std::string_view name, std::string_view value);
    void setDword(std::string_view key, std::string_view name, uint32_t value);
    // False when there was nothing to delete.
    bool deleteValue(std::string_view key, std::string_view name);
    bool deleteKey(std::string_view key);  // the key with all its subkeys

    // Replaces the file with the edited content (when anything changed) and releases the lock.
    // The object stays readable; further writes are refused.
    void commit();

private:
    struct State;
    explicit Registry(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> s_;
};

// Leaves the failure's message as the thread's error information (source "registry"), so that
// whoever called a registration export can tell why it failed (regsvr prints it).
AUTORT_API void setRegistryErrorInfo(const RegistryError& error) noexcept;

// Runs fn(Registry&) on an edit and commits it: S_OK, or the HRESULT of the failure (a
// RegistryError's code, with its message as the thread's error information; E_OUTOFMEMORY;
// E_FAIL for any other exception), with nothing written. Registration exports are written with it.
template <class F>
HRESULT updateRegistry(F&& fn) noexcept {
    try {
        Registry reg = Registry::edit();
        fn(reg);
        reg.commit();
        return S_OK;
    } catch (const RegistryError& e) {
        setRegistryErrorInfo(e);
        return e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace rt
