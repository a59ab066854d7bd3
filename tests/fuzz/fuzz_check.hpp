// What the fuzz targets share: a failed property stops the run like a crash does, so that
// libFuzzer saves the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

inline void check(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// A private folder for the files a target writes, made once per process and removed at exit.
const std::string& scratchDir();

}  // namespace fuzz
