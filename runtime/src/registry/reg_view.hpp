// The registry that readers see: the user's file over the machine-wide one, merged as
// HKEY_CLASSES_ROOT merges the per-user and the per-machine classes.
#pragma once

#include "registry/reg_tree.hpp"

namespace rt::reg {

// Every key of `user`, and each key of `machine` that the user's tree does not have at the same
// place. A key is taken whole from one side: directly under a root (a ProgID, say), and one
// level further down under CLSID, Interface, TypeLib and AppID, whose entries (a class, an
// interface, a library) belong to whichever file registered them. So a user's registration of a
// class hides the machine's registration of that class entirely, never value by value.
Tree mergedView(const Tree& user, const Tree& machine);

}  // namespace rt::reg
