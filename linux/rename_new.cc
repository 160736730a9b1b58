#include "linux/rename_new.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace keldoran {

namespace {

// True when both names are one file: the new name is a link the old one
// already has, so removing the old name loses nothing.
bool same_file(const char* a, const char* b) {
  struct stat x, y;
  return ::lstat(a, &x) == 0 && ::lstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The old name's removal once the new one holds the file.
int drop_old_name(const char* from) {
  int r;
  do {
    r = ::unlink(from);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

int system_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int rename_without_replace(const std::string& from, const std::string& to,
                           RenameNoReplaceCall call) {
  const char* f = from.c_str();
  const char* t = to.c_str();
  if (call(f, t) == 0) return 0;
  if (errno == EEXIST) {
    int e = errno;
    if (same_file(f, t)) return drop_old_name(f);
    errno = e;
    return -1;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // No such rename here: link(2) makes the new name only where it is free.
  if (::link(f, t) != 0) {
    int e = errno;
    if (e == EEXIST && same_file(f, t)) return drop_old_name(f);
    errno = e;
    return -1;
  }
  if (drop_old_name(f) == 0) return 0;
  // The old name stays: take the new one away again, so that the move
  // failed as a whole and the caller sees the file where it was.
  int e = errno;
  ::unlink(t);
  errno = e;
  return -1;
}

}  // namespace keldoran
