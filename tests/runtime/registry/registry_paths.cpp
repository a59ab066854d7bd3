// Prints where this program's registry files are and whether its registry view holds a key:
// "user <path>", "machine <path>", "<key> yes|no". Run with more rights than its caller by the
// tests of the environment's reach.
#include <cstdio>

#include "autort/registry.hpp"

// The sanitizers' leak check cannot look at a process that runs with more rights than its caller.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    try {
        std::printf("user %s\nmachine %s\n", rt::Registry::userPath().c_str(), rt::Registry::machinePath().c_str());
        if (argc > 1) std::printf("%s %s\n", argv[1], rt::Registry::read().keyExists(argv[1]) ? "yes" : "no");
        return 0;
    } catch (const rt::RegistryError& e) {
        std::fprintf(stderr, "registry_paths: %s\n", e.what());
        return 1;
    }
}
