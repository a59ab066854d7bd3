#include "registry/reg_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "autort/registry.hpp"

namespace rt::reg {
namespace {

// A local static exists from its first use, whatever the order of static initialization.
std::function<void(const std::string&)>& beforeReplaceHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Far beyond any real registration store; a bound keeps a wrong path (a device, a huge file)
// from exhausting memory.
constexpr size_t kMaxFileSize = size_t(64) << 20;

std::string errnoText(int err) { return std::strerror(err); }

[[noreturn]] void failRead(const std::string& what, const std::string& path, int err) {
    throw RegistryError(REGDB_E_READREGDB, what + " " + path + ": " + errnoText(err));
}

[[noreturn]] void failWrite(const std::string& what, const std::string& path, int err) {
    throw RegistryError(REGDB_E_WRITEREGDB, what + " " + path + ": " + errnoText(err));
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives the current folder.
std::string parentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Works upwards until a folder exists; "/" and "." are their own parents, which ends the
// recursion.
void makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return;
    std::string parent = parentFolder(folder);
    if (parent != folder) makeFolders(parent);
    // EEXIST is fine: another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) failWrite("cannot create the folder", folder, errno);
}

// Owns a descriptor. A negative one is accepted and never closed, so the result of open can be
// wrapped before it is tested.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A program that runs with more rights than its caller (set-user-ID, file capabilities) takes no
// location from the caller's environment: it would load whatever library the caller names.
const char* setting(const char* name) { return ::secure_getenv(name); }

}  // namespace

// Fixed for the process's life: asked once, since every class look-up asks.
bool secureExecution() noexcept {
    static const bool secure = ::getauxval(AT_SECURE) != 0;
    return secure;
}

std::string defaultRegistryPath() {
    if (const char* env = setting("AUTOMATION_REGISTRY"); env && *env) return env;
    std::string data;
    if (const char* xdg = setting("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else {
        const char* home = setting("HOME");
        if (!home || !*home) {
            // The user whose rights the program has, not the caller.
            const passwd* pw = ::getpwuid(secureExecution() ? ::geteuid() : ::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home)
            throw RegistryError(REGDB_E_READREGDB, "no registry location: neither AUTOMATION_REGISTRY nor HOME is set");
        data = std::string(home) + "/.local/share";
    }
    return data + "/automation/registry.reg";
}

std::string machineRegistryPath() {
    if (const char* env = setting("AUTOMATION_MACHINE_REGISTRY"); env && *env) return env;
    return AUTORT_MACHINE_REGISTRY;
}

std::string resolveRegistryPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // A dangling link cannot be resolved, and the path itself is returned.
        if (::realpath(path.c_str(), resolved)) return resolved;
    }
    return path;
}

namespace {

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = uint64_t(st.st_size);
    // Seconds and nanoseconds in one integer: 2 s and 5 ns give 2000000005.
    s.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// Gives the new version a modification time later than the previous one's, to the nanosecond:
// the file system's clock may be too coarse to tell two quick replacements apart, and a reader
// that kept the previous version must never take the next one for it (see FileStamp).
bool stampAfter(int fd, const struct stat& previous) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec next = previous.st_mtim;
    // One nanosecond on, with carry: 999999999 ns rolls over into the next second.
    if (++next.tv_nsec == 1000000000) next.tv_sec += 1, next.tv_nsec = 0;
    // The clock is used only when it is later, so the time rises even after the clock was set
    // back.
    const timespec& t = (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) ? now : next;
    // The first entry is the access time, left as it is; the second is the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    return ::futimens(fd, times) == 0;
}

}  // namespace

LocatedFile locateRegistryFile(const std::string& path) {
    LocatedFile out;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            out.path = resolveRegistryPath(path);
            return out;
        }
        out.path = path;
        if (S_ISREG(st.st_mode)) out.now = stampOf(st);
        return out;
    }
    out.path = path;
    if (errno == ENOENT) out.now = FileStamp{};
    return out;
}

std::optional<FileContents> readRegistryFileIfChanged(const std::string& path, const FileStamp* known,
                                                      const std::optional<FileStamp>& now) {
    if (known && now && *now == *known) return std::nullopt;
    // The version a reader keeps is most often still the file's: one stat by the path tells it
    // (a file gone, or one that cannot be looked at, is left to the open below to tell apart).
    if (known && !now) {
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0) {
            if (S_ISREG(now.st_mode) && stampOf(now) == *known) return std::nullopt;
        } else if (errno == ENOENT && *known == FileStamp{}) {
            return std::nullopt;
        }
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) failRead("cannot open the registry file", path, errno);
        FileContents missing;
        if (known && *known == missing.stamp) return std::nullopt;
        return missing;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) failRead("cannot read the registry file", path, errno);
    FileContents out;
    out.stamp = stampOf(st);
    if (known && *known == out.stamp) return std::nullopt;
    std::string contents;
    char buf[16384];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            failRead("cannot read the registry file", path, errno);
        }
        if (n == 0) break;
        contents.append(buf, size_t(n));
        if (contents.size() > kMaxFileSize)
            throw RegistryError(REGDB_E_READREGDB, "the registry file " + path + " is larger than " +
                                                       std::to_string(kMaxFileSize >> 20) + " MiB");
    }
    out.text = std::move(contents);
    return out;
}

std::optional<std::string> readRegistryFile(const std::string& path) {
    // Without a known stamp the result always has a value, so it can be dereferenced.
    return readRegistryFileIfChanged(path, nullptr)->text;
}

namespace {

std::chrono::milliseconds& writerPatience() {
    static std::chrono::milliseconds patience{30000};
    return patience;
}

// A lock file that others may open lets any of them take the lock and keep it (one made by an
// earlier version, 0644): it is replaced by one that only its owner can open. False when that
// is not possible here; the file is then used as it is.
bool replaceLockFile(const std::string& lockPath) {
    std::string fresh = lockPath + ".XXXXXX";
    Fd fd(::mkostemp(fresh.data(), O_CLOEXEC));  // 0600
    if (fd.get() < 0) return false;
    if (::rename(fresh.c_str(), lockPath.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// The process that holds a flock on the file, as /proc/locks tells it; 0 when it does not.
long lockHolder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, file;
        if (!(words >> number >> kind) || kind != "FLOCK") continue;
        if (words >> mode >> access >> pid >> file && file == id) return std::atol(pid.c_str());
    }
    return 0;
}

std::string durationText(std::chrono::milliseconds d) {
    const long long ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

[[noreturn]] void failWaiting(const std::string& lockPath, const struct stat& st) {
    const long holder = lockHolder(st);
    const std::string who = holder ? "process " + std::to_string(holder) : std::string("another process");
    throw RegistryError(REGDB_E_WRITEREGDB, "the registry lock " + lockPath + " is held by " + who +
                                                ", and the registry has not changed for " +
                                                durationText(writerPatience()) + ": gave up");
}

}  // namespace

// Other writers take the lock for a few milliseconds each; a holder that keeps it while the
// registry does not change is given up on after the patience, with an error that names the lock
// and the holder. Readers never take it.
WriterLock::WriterLock(const std::string& registryPath) {
    using Clock = std::chrono::steady_clock;
    makeFolders(parentFolder(registryPath));
    const std::string lockPath = registryPath + ".lock";
    auto registryStamp = [&] {
        struct stat st {};
        return ::stat(registryPath.c_str(), &st) == 0 ? stampOf(st) : FileStamp{};
    };
    FileStamp seen = registryStamp();
    auto deadline = Clock::now() + writerPatience();
    for (bool replaced = false;;) {
        Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd.get() < 0) failWrite("cannot open the lock file", lockPath, errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) failWrite("cannot look at the lock file", lockPath, errno);
        if ((st.st_mode & 077) != 0 && !replaced && replaceLockFile(lockPath)) {
            replaced = true;
            continue;
        }
        auto pause = std::chrono::milliseconds(1);
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) failWrite("cannot lock", lockPath, errno);
            // Writers that come and go change the registry: only a holder that changes nothing
            // runs out the patience.
            if (const FileStamp now = registryStamp(); !(now == seen)) {
                seen = now;
                deadline = Clock::now() + writerPatience();
            }
            if (Clock::now() >= deadline) failWaiting(lockPath, st);
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        // The lock counts only on the file that the path names: one replaced while this writer
        // waited is opened again.
        struct stat named {};
        if (::stat(lockPath.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
            fd_ = fd.release();
            return;
        }
    }
}

void setWriterLockPatience(std::chrono::milliseconds patience) { writerPatience() = patience; }

WriterLock::~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

void replaceRegistryFile(const std::string& path, const std::string& contents) {
    // Only the lock holder writes the temporary file, so one fixed name is enough, and a
    // leftover of a writer that died is simply overwritten.
    std::string tmp = path + ".tmp";
    mode_t mode = 0644;
    struct stat st {};
    // An existing file passes on its permission bits and its time. For a new one st stays zeroed,
    // so stampAfter normally picks the clock.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    {
        // A newly created temporary file is private to its owner until fchmod, which the umask
        // does not affect, sets the final mode.
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0) failWrite("cannot create", tmp, errno);
        auto fail = [&](const char* what) {
            // Saved first, since unlink may change errno.
            int err = errno;
            ::unlink(tmp.c_str());
            failWrite(what, tmp, err);
        };
        size_t done = 0;
        // write may take only part of the data, so the loop goes on from what is done.
        while (done < contents.size()) {
            ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("cannot write");
            }
            done += size_t(n);
        }
        if (::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of");
        // Has to follow the last write, which would set the modification time itself.
        if (!stampAfter(fd.get(), st)) fail("cannot set the time of");
        // Flushed before the rename, or a crash could leave the registry's name on a file whose
        // data never reached the disk.
        if (::fsync(fd.get()) != 0) fail("cannot flush");
        // Released first, so that the destructor does not close the descriptor again when fail
        // throws.
        if (::close(fd.release()) != 0) fail("cannot close");
    }
    if (auto& hook = beforeReplaceHook()) hook(tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        failWrite("cannot replace the registry file", path, err);
    }
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported, as the file has already been replaced.
    if (dir.get() >= 0) ::fsync(dir.get());
}

// An empty function turns the hook off.
void setBeforeReplaceHook(std::function<void(const std::string&)> hook) { beforeReplaceHook() = std::move(hook); }

}  // namespace rt::reg
