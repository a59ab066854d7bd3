/*
 * Implements the key tree and the case-insensitive naming it rests on. Subkeys sit in a map and
 * values in a list, but both are matched through compareNoCase, so spellings that differ only in
 * case name the same entry. A textual path first goes through splitKeyPath, which checks it and
 * gives the root its full name; the resulting names are then passed to Tree, which does not check
 * them again.
 */
#include "registry/reg_tree.hpp"

#include <algorithm>
#include <array>

#include "autort/string.hpp"

namespace rt::reg {
namespace {

char foldAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool isAscii(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The upper-case form of a name beyond ASCII, as UTF-8. Bytes that are not UTF-8 stay as they
// are: they can only equal themselves.
std::string foldUnicode(std::string_view s) {
    String wide = fromUtf8(s);
    // Converting back exposes input that is not UTF-8, as the result then differs from the
    // original bytes.
    if (toUtf8(wide) != s) return std::string(s);
    return toUtf8(toUpper(wide));
}

int compareNoCase(std::string_view a, std::string_view b) {
    // Both branches must order names alike, or the subkey map would lose entries. They fold to
    // upper case, which puts '_' (0x5F) after the letters; folding to lower case here would put it
    // before them.
    if (isAscii(a) && isAscii(b)) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            char x = foldAscii(a[i]), y = foldAscii(b[i]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        }
        // When one name is a prefix of the other, the shorter one comes first.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    return foldUnicode(a).compare(foldUnicode(b));
}

struct Root {
    std::string_view name;
    std::string_view abbreviation;
};
constexpr std::array<Root, 5> kRoots{{
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
}};

// The registry's own limit; it also keeps the tree shallow enough to walk recursively.
constexpr size_t kMaxDepth = 512;

bool isControl(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const { return compareNoCase(a, b) < 0; }

bool isStorableText(std::string_view text) noexcept {
    // The length is given explicitly because the literal begins with NUL; without it the view
    // would be empty and match nothing.
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::unique_ptr<Key> Key::clone() const {
    auto copy = std::make_unique<Key>();
    copy->values = values;
    for (const auto& [name, sub] : subkeys) copy->subkeys.emplace(name, sub->clone());
    return copy;
}

// The returned pointer leads into the values vector, so adding or deleting a value can invalidate
// it.
const RegValue* Key::findValue(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (equalNoCase(n, name)) return &v;
    return nullptr;
}

// Replacing a value keeps its place in the list and the spelling of its first creation.
void Key::setValue(std::string_view name, RegValue value) {
    for (auto& [n, v] : values) {
        if (equalNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    }
    values.emplace_back(std::string(name), std::move(value));
}

bool Key::deleteValue(std::string_view name) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& nv) { return equalNoCase(nv.first, name); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

bool splitKeyPath(std::string_view path, bool allowAbbreviations, std::vector<std::string>& names,
                  std::string& problem) {
    // On failure names may hold the part already split, so callers must not use it then.
    names.clear();
    if (path.empty()) {
        problem = "empty key path";
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Catches doubled, leading and trailing separators: in "HKCR\CLSID\" the last search
        // starts at the end of the path and yields an empty name.
        if (name.empty()) {
            problem = "empty key name in \"" + std::string(path) + "\"";
            return false;
        }
        if (std::any_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
            problem = "control character in key name";
            return false;
        }
        names.emplace_back(name);
        // Checked after adding, so 512 names pass and the 513th is refused.
        if (names.size() > kMaxDepth) {
            problem = "key path deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const Root& root : kRoots) {
        if (equalNoCase(names[0], root.name) || (allowAbbreviations && equalNoCase(names[0], root.abbreviation))) {
            // The root is stored in its full upper-case spelling, however the caller wrote it.
            names[0] = std::string(root.name);
            return true;
        }
    }
    problem = "unknown root key \"" + names[0] + "\"";
    return false;
}

// An empty list of names gives the top key, which remove relies on to find the parent of a root.
const Key* Tree::find(const std::vector<std::string>& names) const {
    const Key* key = &top_;
    for (const std::string& name : names) {
        auto it = key->subkeys.find(name);
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

// Creates each missing level on the way down; existing keys keep their contents and spelling.
Key& Tree::create(const std::vector<std::string>& names) {
    Key* key = &top_;
    for (const std::string& name : names) {
        auto it = key->subkeys.find(name);
        if (it == key->subkeys.end()) it = key->subkeys.emplace(name, std::make_unique<Key>()).first;
        key = it->second.get();
    }
    return *key;
}

bool Tree::remove(const std::vector<std::string>& names) {
    if (names.empty()) return false;
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    // The cast is sound because the key belongs to this tree, which is not const here. A single
    // name would remove a root; Parser::keyLine and Registry::deleteKey refuse that before
    // calling.
    Key* parent = const_cast<Key*>(find(parentNames));
    if (!parent) return false;
    auto it = parent->subkeys.find(names.back());
    if (it == parent->subkeys.end()) return false;
    parent->subkeys.erase(it);
    return true;
}

}  // namespace rt::reg
