// The registry file as readers and writers meet it: any text in the file either reads, or is
// refused with REGDB_E_READREGDB. A file that reads survives an edit: after one value is added
// through a transaction, every key and value that was there reads back exactly as before.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "autort/registry.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using fuzz::check;

namespace {

constexpr const char* kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_CURRENT_CONFIG"};
constexpr const char* kProbeKey = "HKEY_CURRENT_CONFIG\\NuvaFuzzProbe";

std::string describe(const rt::RegValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return "s:" + *s;
    if (const auto* d = std::get_if<uint32_t>(&v)) return "d:" + std::to_string(*d);
    const auto& b = std::get<rt::RegBinary>(v);
    return "b" + std::to_string(b.type) + ":" + std::string(b.bytes.begin(), b.bytes.end());
}

// Every key (as spelled) and every value under it, in the store's order.
void walk(const rt::Registry& reg, const std::string& key, std::vector<std::string>& out, int depth) {
    check(depth < 10000, "keys nested without end");
    out.push_back("[" + key + "]");
    // The file lists the default value first, whenever it was made: only the set counts.
    std::vector<std::string> values;
    for (const std::string& name : reg.valueNames(key)) {
        auto value = reg.getValue(key, name);
        check(value.has_value(), "a listed value cannot be read: " + key + " " + name);
        values.push_back(name + "=" + describe(*value));
    }
    std::sort(values.begin(), values.end());
    out.insert(out.end(), values.begin(), values.end());
    for (const std::string& sub : reg.subkeys(key)) walk(reg, key + "\\" + sub, out, depth + 1);
}

std::vector<std::string> snapshot(const rt::Registry& reg) {
    std::vector<std::string> out;
    for (const char* root : kRoots)
        if (reg.keyExists(root)) walk(reg, root, out, 0);
    return out;
}

// The entries without the probe's key, and without its root when the edit made that too.
std::vector<std::string> withoutProbe(std::vector<std::string> entries, bool rootWasThere) {
    std::vector<std::string> out;
    bool inProbe = false;
    for (std::string& e : entries) {
        if (e.front() == '[') inProbe = e == std::string("[") + kProbeKey + "]";
        if (!rootWasThere && e == "[HKEY_CURRENT_CONFIG]") continue;
        if (!inProbe) out.push_back(std::move(e));
    }
    return out;
}

// Leaves the store's cache of the file as a missing file: each run starts from that state, so no
// version read by an earlier run can be taken for this run's file, and the run's allocations
// balance (libFuzzer looks for leaks after any run that allocates more than it frees).
void forget(const std::string& path) {
    unlink(path.c_str());
    unlink((path + ".lock").c_str());
    rt::Registry::read(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratchDir() + "/registry.reg";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::vector<std::string> before;
    bool probeThere = false, rootThere = false;
    try {
        rt::Registry reg = rt::Registry::read(path);
        before = snapshot(reg);
        probeThere = reg.keyExists(kProbeKey);
        rootThere = reg.keyExists("HKEY_CURRENT_CONFIG");
    } catch (const rt::RegistryError& e) {
        check(e.code() == REGDB_E_READREGDB, std::string("a read failed with another code: ") + e.what());
        forget(path);
        return 0;
    }
    if (!probeThere) {
        {
            rt::Registry edit = rt::Registry::edit(path);
            check(snapshot(edit) == before, "an edit reads the file differently from a reader");
            edit.setString(kProbeKey, "probe", "value");
            edit.commit();
        }
        rt::Registry after = rt::Registry::read(path);
        check(after.getString(kProbeKey, "probe") == "value", "the edited value is missing");
        std::vector<std::string> kept = withoutProbe(snapshot(after), rootThere);
        if (kept != before) {
            size_t i = 0;
            while (i < kept.size() && i < before.size() && kept[i] == before[i]) ++i;
            fuzz::fail("an edit lost or changed what the file held: before " +
                       (i < before.size() ? before[i] : "(end)") + ", after " + (i < kept.size() ? kept[i] : "(end)"));
        }
    }
    forget(path);
    return 0;
}
