#include "registry/reg_tree.hpp"

#include <algorithm>
#include <array>

namespace rt::reg {
namespace {

char foldAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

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

bool isControl(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(foldAscii(x)) < static_cast<unsigned char>(foldAscii(y));
    });
}

bool isStorableText(std::string_view text) noexcept {
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

const RegValue* Key::findValue(std::string_view name) const noexcept {
    for (const auto& [n, v] : values)
        if (equalNoCase(n, name)) return &v;
    return nullptr;
}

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
    names.clear();
    if (path.empty()) {
        problem = "empty key path";
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty()) {
            problem = "empty key name in \"" + std::string(path) + "\"";
            return false;
        }
        if (std::any_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
            problem = "control character in key name";
            return false;
        }
        names.emplace_back(name);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const Root& root : kRoots) {
        if (equalNoCase(names[0], root.name) || (allowAbbreviations && equalNoCase(names[0], root.abbreviation))) {
            names[0] = std::string(root.name);
            return true;
        }
    }
    problem = "unknown root key \"" + names[0] + "\"";
    return false;
}

const Key* Tree::find(const std::vector<std::string>& names) const noexcept {
    const Key* key = &top_;
    for (const std::string& name : names) {
        auto it = key->subkeys.find(name);
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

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
    Key* parent = const_cast<Key*>(find(parentNames));
    if (!parent) return false;
    auto it = parent->subkeys.find(names.back());
    if (it == parent->subkeys.end()) return false;
    parent->subkeys.erase(it);
    return true;
}

}  // namespace rt::reg
