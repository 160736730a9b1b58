#include "keldoran/lock_header.h"

#include <cerrno>
#include <cstring>

#include "model/context.h"

namespace keldoran {

bool lock_header_file(File& hdr, bool fixup, const std::string& path, FILE* out, FILE* err) {
  if (hdr.lock(fixup) == 0) return true;
  int e = errno;
  if (lock_in_use(e)) {
    std::fprintf(out, "%s is in use by another run of KELDORAN - aborting\n", path.c_str());
    return false;
  }
  // No lock to be had here (NFS without a lock daemon, for one). A report
  // run writes nothing and may go on; a fix run could meet another one.
  if (!fixup) {
    std::fprintf(err, "Can't lock %s: %s - checking without a lock\n", path.c_str(),
                 std::strerror(e));
    return true;
  }
  std::fprintf(out, "Can't lock %s - aborting\n", path.c_str());
  std::fflush(out);
  say_reason(err, path, e);
  return false;
}

}  // namespace keldoran
