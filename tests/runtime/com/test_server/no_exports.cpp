// A library that loads but exports nothing a server must.
extern "C" __attribute__((visibility("default"))) int autortTestNotAServer() { return 1; }
