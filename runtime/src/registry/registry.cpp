/*
 * Gives access to keys and values through an object that is either a reader on a shared, constant
 * tree or an edit on a private one. A reader takes its snapshot from the cache; an edit takes the
 * writers' lock, parses the file into its own tree and changes that in memory. Nothing reaches the
 * disk before commit, which replaces the file if something changed and then lets the lock go. An
 * edit destroyed without commit loses its changes.
 */
#include "autort/registry.hpp"

#include <atomic>

#include "autort/errorinfo.h"
#include "autort/ptr.hpp"
#include "autort/string.hpp"

#include "registry/reg_cache.hpp"
#include "registry/reg_file.hpp"
#include "registry/reg_text.hpp"
#include "registry/reg_tree.hpp"

namespace rt {

RegistryError::RegistryError(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}

// Failures are swallowed, because this runs while another error is being reported; one that comes
// before SetErrorInfo leaves the thread's earlier error object in place.
void setRegistryErrorInfo(const RegistryError& error) noexcept {
    try {
        ComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(create.put())) || !create) return;
        const String source = u"registry";
        const String description = fromUtf8(error.what());
        create->SetSource(const_cast<LPOLESTR>(source.c_str()));
        create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
        if (ComPtr<IErrorInfo> info = create.as<IErrorInfo>()) SetErrorInfo(0, info.get());
    } catch (...) {
    }
}

// A reader sets only the snapshot, an edit only its own tree and the lock. The edited tree
// outlives commit, so reading still works afterwards.
struct Registry::State {
    std::string file;
    std::shared_ptr<const reg::Tree> snapshot;  // a reader's, shared with the cache
    std::unique_ptr<reg::Tree> edited;          // an edit's own
    std::unique_ptr<reg::WriterLock> lock;      // set while the edit is open
    bool dirty = false;

    const reg::Tree& tree() const { return edited ? *edited : *snapshot; }

    // A malformed path throws, for readers too: keyExists reports E_INVALIDARG for one rather than
    // answering false.
    std::vector<std::string> names(std::string_view key) const {
        std::vector<std::string> out;
        std::string problem;
        if (!reg::splitKeyPath(key, true, out, problem)) throw RegistryError(E_INVALIDARG, problem);
        return out;
    }
    const reg::Key* find(std::string_view key) const { return tree().find(names(key)); }
    // The lock is what marks an open edit, so a reader and an edit already committed are both
    // refused.
    void requireEdit() const {
        if (!lock) throw RegistryError(E_UNEXPECTED, "the registry " + file + " is not open for writing");
    }
};

namespace {

void checkValueName(std::string_view name) {
    if (!reg::isStorableText(name)) throw RegistryError(E_INVALIDARG, "a value name cannot hold NUL, CR or LF");
}

// A lone setting that publishes no other data, so relaxed loads and stores are enough.
std::atomic<RegistryScope> processScope{RegistryScope::user};

}  // namespace

std::string Registry::userPath() { return reg::defaultRegistryPath(); }
std::string Registry::machinePath() { return reg::machineRegistryPath(); }

std::string Registry::path() { return scope() == RegistryScope::machine ? machinePath() : userPath(); }

void Registry::setScope(RegistryScope scope) noexcept { processScope.store(scope, std::memory_order_relaxed); }
RegistryScope Registry::scope() noexcept { return processScope.load(std::memory_order_relaxed); }

Registry::Registry(std::unique_ptr<State> state) noexcept : s_(std::move(state)) {}
// A moved-from object has no state left: it may only be assigned to or destroyed.
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;
Registry::~Registry() = default;

Registry Registry::read() {
    // A program with more rights than its caller reads no file its caller owns: classes come
    // from the machine's registry alone.
    if (scope() == RegistryScope::machine || reg::secureExecution()) return read(machinePath());
    auto state = std::make_unique<State>();
    // One status check a file: the look-up that resolves its path also tells whether it changed.
    reg::LocatedFile user = reg::locateRegistryFile(userPath());
    state->snapshot = reg::cachedView(user, reg::locateRegistryFile(machinePath()));
    // Moved only after the view is made, which still needs the path as its cache key. The
    // machine's path is not kept, so file() names the user's file even for a merged view.
    state->file = std::move(user.path);
    return Registry(std::move(state));
}

Registry Registry::read(const std::string& file) {
    auto state = std::make_unique<State>();
    reg::LocatedFile located = reg::locateRegistryFile(file);
    state->snapshot = reg::cachedTree(located);
    state->file = std::move(located.path);
    return Registry(std::move(state));
}

// An edit works on the one file the scope selects, never on the merged view.
Registry Registry::edit() { return edit(path()); }

Registry Registry::edit(const std::string& file) {
    auto state = std::make_unique<State>();
    // Resolved before locking, so that writers coming through a link and through its target use
    // the same lock file.
    state->file = reg::resolveRegistryPath(file);
    // Locked before reading: otherwise another writer could replace the file in between, and
    // commit would overwrite its changes.
    state->lock = std::make_unique<reg::WriterLock>(state->file);
    state->edited = std::make_unique<reg::Tree>();
    // Read from the disk and not the cache, whose trees are shared and must not change. A missing
    // file leaves the tree empty; if parsing throws, destroying the state frees the lock.
    if (std::optional<std::string> text = reg::readRegistryFile(state->file))
        reg::parseRegText(*text, state->file, *state->edited);
    return Registry(std::move(state));
}

const std::string& Registry::file() const noexcept { return s_->file; }
bool Registry::isEdit() const noexcept { return s_->lock != nullptr; }

bool Registry::keyExists(std::string_view key) const { return s_->find(key) != nullptr; }

std::optional<RegValue> Registry::getValue(std::string_view key, std::string_view name) const {
    const reg::Key* k = s_->find(key);
    if (!k) return std::nullopt;
    const RegValue* v = k->findValue(name);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::string> Registry::getString(std::string_view key, std::string_view name) const {
    std::optional<RegValue> v = getValue(key, name);
    // A value of another type counts as absent and is not converted: a DWORD 42 asked for as a
    // string gives nullopt.
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(std::move(*v));
}

std::optional<uint32_t> Registry::getDword(std::string_view key, std::string_view name) const {
    std::optional<RegValue> v = getValue(key, name);
    if (!v || !std::holds_alternative<uint32_t>(*v)) return std::nullopt;
    return std::get<uint32_t>(*v);
}

// A missing key gives an empty list, just as a key without subkeys does.
std::vector<std::string> Registry::subkeys(std::string_view key) const {
    std::vector<std::string> out;
    if (const reg::Key* k = s_->find(key))
        for (const auto& [name, sub] : k->subkeys) out.push_back(name);
    return out;
}

std::vector<std::string> Registry::valueNames(std::string_view key) const {
    std::vector<std::string> out;
    if (const reg::Key* k = s_->find(key))
        for (const auto& [name, value] : k->values) out.push_back(name);
    return out;
}

void Registry::createKey(std::string_view key) {
    s_->requireEdit();
    std::vector<std::string> names = s_->names(key);
    // An existing key leaves the edit unmarked, so commit need not rewrite the file for it.
    if (!s_->edited->find(names)) {
        s_->edited->create(names);
        s_->dirty = true;
    }
}

void Registry::setValue(std::string_view key, std::string_view name, RegValue value) {
    s_->requireEdit();
    // Both text checks come before create, so a refused name or value leaves no new key behind.
    checkValueName(name);
    if (const auto* text = std::get_if<std::string>(&value); text && !reg::isStorableText(*text))
        throw RegistryError(E_INVALIDARG, "a string value cannot hold NUL, CR or LF");
    s_->edited->create(s_->names(key)).setValue(name, std::move(value));
    s_->dirty = true;
}

void Registry::setString(std::string_view key, std::string_view name, std::string_view value) {
    setValue(key, name, std::string(value));
}

void Registry::setDword(std::string_view key, std::string_view name, uint32_t value) { setValue(key, name, value); }

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    s_->requireEdit();
    std::vector<std::string> names = s_->names(key);
    // The cast is sound because the tree belongs to this edit and is not const itself.
    reg::Key* k = const_cast<reg::Key*>(s_->edited->find(names));
    if (!k || !k->deleteValue(name)) return false;
    s_->dirty = true;
    return true;
}

bool Registry::deleteKey(std::string_view key) {
    s_->requireEdit();
    std::vector<std::string> names = s_->names(key);
    // A path that splits into one name is a bare root, such as HKEY_CLASSES_ROOT; with \CLSID
    // after it there are two, and the key may go.
    if (names.size() == 1) throw RegistryError(E_INVALIDARG, "a root key cannot be deleted");
    if (!s_->edited->remove(names)) return false;
    s_->dirty = true;
    return true;
}

void Registry::commit() {
    // If formatting or replacing throws, the lock and the dirty mark both stay, so the edit is
    // still open and commit can be called again.
    s_->requireEdit();
    if (s_->dirty) {
        reg::replaceRegistryFile(s_->file, reg::formatRegText(*s_->edited));
        // The new file is a new version anyway; forgetting it here also covers a clock too
        // coarse to tell two quick versions apart.
        reg::forgetCachedTree(s_->file);
    }
    s_->dirty = false;
    // Released last, so the next writer reads the replaced file. The edit closes here even when
    // nothing was written.
    s_->lock.reset();
}

}  // namespace rt
