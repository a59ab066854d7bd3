// A library that only carries resources; its constructor marks the process when it runs.
#include <cstdlib>

__attribute__((constructor)) static void markLoaded() { setenv("WIDGETS_SERVER_LOADED", "1", 1); }
