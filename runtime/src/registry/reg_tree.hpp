// The registry's content in memory: a tree of keys, each with named values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autort/registry.hpp"

namespace rt::reg {

// Registry names compare without regard to case (the runtime's simple upper-case mapping);
// bytes that are not UTF-8 compare as they are.
bool equalNoCase(std::string_view a, std::string_view b);
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Text the file format can carry: no NUL, CR or LF.
bool isStorableText(std::string_view text) noexcept;

struct Key {
    std::vector<std::pair<std::string, RegValue>> values;  // in the order they were created
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;

    std::unique_ptr<Key> clone() const;  // the key with all its values and subkeys
    const RegValue* findValue(std::string_view name) const;
    void setValue(std::string_view name, RegValue value);
    bool deleteValue(std::string_view name);
};

// Splits a key path into its names and checks them: a known root first (abbreviations are
// expanded to the full name when allowed), no empty name, no control characters. Returns false
// with the reason otherwise.
bool splitKeyPath(std::string_view path, bool allowAbbreviations, std::vector<std::string>& names,
                  std::string& problem);

class Tree {
public:
    const Key* find(const std::vector<std::string>& names) const;
    Key& create(const std::vector<std::string>& names);
    bool remove(const std::vector<std::string>& names);
    // The roots ("HKEY_CLASSES_ROOT"...) are the top key's subkeys.
    const Key& top() const noexcept { return top_; }
    Key& top() noexcept { return top_; }

private:
    Key top_;
};

}  // namespace rt::reg
