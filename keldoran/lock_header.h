// The header file's lock, as keldoran-undo takes it: the lock of any data
// file (keldoran/lock_file.h).
#pragma once

#include "keldoran/lock_file.h"

namespace keldoran {

inline bool lock_header_file(File& hdr, bool fixup, const std::string& path, FILE* out, FILE* err) {
  return lock_data_file(hdr, fixup, path, out, err);
}

}  // namespace keldoran
