// Parsed registry files, kept while the file on disk is the same version (see FileStamp), so
// that a class look-up parses nothing unless a registration, by this or another process,
// replaced the file since the last one.
#pragma once

#include <memory>
#include <string>

#include "registry/reg_file.hpp"
#include "registry/reg_tree.hpp"

namespace rt::reg {

// The tree of one file (empty when the file does not exist). Throws what parsing throws; a file
// that does not parse is read again on the next call.
std::shared_ptr<const Tree> cachedTree(const std::string& path);
// The same for a file just located: what the look-up found there is the freshness check.
std::shared_ptr<const Tree> cachedTree(const LocatedFile& file);

// The merged view of the user's file over the machine's (see reg_view.hpp).
std::shared_ptr<const Tree> cachedView(const std::string& userPath, const std::string& machinePath);
std::shared_ptr<const Tree> cachedView(const LocatedFile& user, const LocatedFile& machine);

// Drops what is kept for a file that this process has just replaced.
void forgetCachedTree(const std::string& path);

}  // namespace rt::reg
