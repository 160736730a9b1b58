#include "keldoran/lock_file.h"

#include <cerrno>
#include <cstring>

#include "model/context.h"
#include "report/say.h"

namespace keldoran {

bool lock_data_file(File& f, bool fixup, const std::string& path, FILE* out, FILE* err) {
  if (f.lock(fixup) == 0) return true;
  int e = errno;
  if (lock_in_use(e)) {
    say_to(out, Code::base_in_use, {path});
    return false;
  }
  // No lock to be had here (NFS without a lock daemon, for one). A report
  // run writes nothing and may go on; a fix run could meet another one.
  if (!fixup) {
    say_to(err, Code::lock_unavailable, {path, std::strerror(e)});
    return true;
  }
  say_to(out, Code::base_unlockable, {path});
  std::fflush(out);
  say_reason(err, path, e);
  return false;
}

}  // namespace keldoran
