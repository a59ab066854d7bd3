#include "registry/reg_view.hpp"

#include <array>
#include <string_view>

namespace rt::reg {
namespace {

// Keys whose entries are merged one by one rather than taken whole.
constexpr std::array<std::string_view, 4> kSharedContainers{"CLSID", "Interface", "TypeLib", "AppID"};

bool isSharedContainer(std::string_view name) {
    for (std::string_view c : kSharedContainers)
        if (equalNoCase(c, name)) return true;
    return false;
}

// Adds to `into` each subkey of `from` that it lacks, whole.
void addMissing(Key& into, const Key& from) {
    for (const auto& [name, sub] : from.subkeys)
        if (into.subkeys.find(name) == into.subkeys.end()) into.subkeys.emplace(name, sub->clone());
}

}  // namespace

Tree mergedView(const Tree& user, const Tree& machine) {
    Tree view;
    addMissing(view.top(), user.top());
    for (const auto& [rootName, machineRoot] : machine.top().subkeys) {
        Key& root = view.create({rootName});
        for (const auto& [name, machineKey] : machineRoot->subkeys) {
            auto mine = root.subkeys.find(name);
            if (mine == root.subkeys.end())
                root.subkeys.emplace(name, machineKey->clone());
            else if (isSharedContainer(name))
                addMissing(*mine->second, *machineKey);
        }
    }
    return view;
}

}  // namespace rt::reg
