// The REGEDIT4 text form of the registry.
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]
//   @="/opt/lib/server.so"
//   "ThreadingModel"="Apartment"
//   "Flags"=dword:0000002a
//   "Blob"=hex:01,02,ff
//
// Strings escape only '\' and '"' (as \\ and \"). DWORDs are eight hex digits; raw data is
// comma-separated hex bytes, "hex(n):" when its type is not 3, continued over lines ending in '\'.
// Reading also accepts CRLF line ends, a UTF-8 byte-order mark, ';' comment lines, and the
// deletions "[-key]" and "name"=-, applied in order. Anything else is an error: a file of
// unknown shape is never guessed at.
#pragma once

#include <string>
#include <string_view>

#include "registry/reg_tree.hpp"

namespace rt::reg {

// Applies the text to the tree; throws RegistryError(REGDB_E_READREGDB) naming the source and
// line of the first problem.
void parseRegText(std::string_view text, const std::string& source, Tree& tree);

std::string formatRegText(const Tree& tree);

}  // namespace rt::reg
