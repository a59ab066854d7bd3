/*
 * Keeps parsed trees by path and one merged view, all behind a single mutex. A look-up passes
 * through treeLocked for each file, which parses again only when the stamp differs, and the view
 * is rebuilt only when a path or a tree pointer has changed. Callers share ownership of const
 * trees, so one dropped from the cache lives on for its readers.
 */
#include "registry/reg_cache.hpp"

#include <map>
#include <mutex>

#include "registry/reg_file.hpp"
#include "registry/reg_text.hpp"
#include "registry/reg_view.hpp"

namespace rt::reg {
namespace {

struct Parsed {
    FileStamp stamp;
    std::shared_ptr<const Tree> tree;
};

struct View {
    std::string userPath, machinePath;
    // Holding both trees keeps their addresses from being reused, so equal pointers prove equal
    // parses.
    std::shared_ptr<const Tree> user, machine;  // what `merged` was made from
    std::shared_ptr<const Tree> merged;
};

// A process reads a few files (its user's and the machine's); tests switch between many.
constexpr size_t kMaxFiles = 16;

struct Cache {
    std::mutex lock;
    std::map<std::string, Parsed> files;
    View view;
};

Cache& cache() {
    static Cache* c = new Cache;  // never destroyed: readers may run while the process exits
    return *c;
}

std::shared_ptr<const Tree> treeLocked(Cache& c, const std::string& path, const std::optional<FileStamp>& found) {
    auto it = c.files.find(path);
    const FileStamp* known = it == c.files.end() ? nullptr : &it->second.stamp;
    std::optional<FileContents> now = readRegistryFileIfChanged(path, known, found);
    // Nullopt comes back only when a known stamp was passed, so the iterator is valid here.
    if (!now) return it->second.tree;
    auto tree = std::make_shared<Tree>();
    // A missing file is cached as an empty tree. A parse that throws leaves the map as it was.
    if (now->text) parseRegText(*now->text, path, *tree);
    if (it == c.files.end()) {
        // A 17th path empties the whole map.
        if (c.files.size() >= kMaxFiles) c.files.clear();
        it = c.files.emplace(path, Parsed{}).first;
    }
    it->second = Parsed{now->stamp, tree};
    return tree;
}

}  // namespace

std::shared_ptr<const Tree> cachedTree(const std::string& path) { return cachedTree(LocatedFile{path, std::nullopt}); }

std::shared_ptr<const Tree> cachedTree(const LocatedFile& file) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return treeLocked(c, file.path, file.now);
}

std::shared_ptr<const Tree> cachedView(const std::string& userPath, const std::string& machinePath) {
    return cachedView(LocatedFile{userPath, std::nullopt}, LocatedFile{machinePath, std::nullopt});
}

std::shared_ptr<const Tree> cachedView(const LocatedFile& userFile, const LocatedFile& machineFile) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    std::shared_ptr<const Tree> user = treeLocked(c, userFile.path, userFile.now);
    std::shared_ptr<const Tree> machine = treeLocked(c, machineFile.path, machineFile.now);
    const std::string& userPath = userFile.path;
    const std::string& machinePath = machineFile.path;
    View& v = c.view;
    if (v.merged && v.userPath == userPath && v.machinePath == machinePath && v.user == user && v.machine == machine)
        return v.merged;
    v = View{userPath, machinePath, user, machine, std::make_shared<const Tree>(mergedView(*user, *machine))};
    return v.merged;
}

void forgetCachedTree(const std::string& path) {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    // The merged view can stay: the next look-up parses a new tree, whose pointer no longer
    // matches.
    c.files.erase(path);
}

}  // namespace rt::reg
