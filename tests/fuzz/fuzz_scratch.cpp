#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fuzz/fuzz_check.hpp"

namespace fuzz {

const std::string& scratchDir() {
    // Never destroyed, so that the removal at exit still has the name.
    static const std::string* dir = [] {
        // Memory-backed where there is one: some targets write and flush a file every run.
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "nuva-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fail("cannot make a scratch folder");
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return made;
    }();
    return *dir;
}

}  // namespace fuzz
