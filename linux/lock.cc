#include "linux/lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "linux/file.h"

namespace keldoran {

int lock_whole_file(int fd, bool exclusive) {
  int r;
  do {
    r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  int flock_err = r == 0 ? 0 : errno;
  if (flock_err != 0 && lock_in_use(flock_err)) return -1;

  // A record lock from offset 0 with length 0 covers the whole file, however
  // long it grows. F_RDLCK needs the descriptor open for reading, F_WRLCK
  // for writing: report mode opens read-only, fix mode for update.
  struct flock fl = {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return -1;
  if (flock_err != 0) {
    errno = flock_err;
    return -1;
  }
  return 0;
}

}  // namespace keldoran
