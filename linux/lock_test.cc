// The header file's lock against every kind of lock another program may
// hold on it: flock(), an open-file-description record lock, and a classic
// record lock (which conflicts with an open-file-description one even in
// the same process).
#include "linux/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "linux/file.h"
#include "tests/harness/runner.h"

namespace keldoran {
namespace {

enum class Holder { flock_shared, flock_exclusive, ofd_read, ofd_write, classic_write };

// Takes a lock of that kind on a descriptor of its own; true when it got it.
bool hold(int fd, Holder h) {
  if (h == Holder::flock_shared) return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  if (h == Holder::flock_exclusive) return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct flock fl = {};
  fl.l_type = h == Holder::ofd_read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;  // a part of the file conflicts as well as the whole
  return ::fcntl(fd, h == Holder::classic_write ? F_SETLK : F_OFD_SETLK, &fl) == 0;
}

TEST(LockWholeFile, ConflictsWithEveryKindOfHolder) {
  struct Case {
    Holder holder;
    bool shared_ok;  // whether a report run's shared lock goes with it
  } cases[] = {{Holder::flock_shared, true},
               {Holder::flock_exclusive, false},
               {Holder::ofd_read, true},
               {Holder::ofd_write, false},
               {Holder::classic_write, false}};
  test::TempDir dir;
  std::string path = dir.path() + "/MSGHDR.BBS";
  std::ofstream(path) << std::string(256, 'h');
  for (const Case& c : cases) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE("holder " + std::to_string(static_cast<int>(c.holder)) +
                   (exclusive ? ", exclusive" : ", shared"));
      int holder = ::open(path.c_str(), O_RDWR);
      ASSERT_TRUE(hold(holder, c.holder));
      int err = 0;
      std::unique_ptr<File> f = posix_file_system().open_for(exclusive, path, &err);
      ASSERT_TRUE(f) << err;
      errno = 0;
      int r = f->lock(exclusive);
      if (!exclusive && c.shared_ok) {
        EXPECT_EQ(r, 0) << std::strerror(errno);
      } else {
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(lock_in_use(errno)) << std::strerror(errno);
      }
      // The holder goes: the lock is free for the taking.
      ::close(holder);
      f.reset();
      f = posix_file_system().open_for(exclusive, path, &err);
      EXPECT_EQ(f->lock(exclusive), 0) << std::strerror(errno);
    }
  }
}

// Two shared lockers go together; while they hold, an exclusive one fails,
// and once the last closes its file, it succeeds.
TEST(LockWholeFile, SharedTogetherExclusiveAlone) {
  test::TempDir dir;
  std::string path = dir.path() + "/MSGHDR.BBS";
  std::ofstream(path) << std::string(128, 'h');
  int err = 0;
  std::unique_ptr<File> a = posix_file_system().open_read(path, &err);
  std::unique_ptr<File> b = posix_file_system().open_read(path, &err);
  std::unique_ptr<File> w = posix_file_system().open_update(path, &err);
  ASSERT_TRUE(a && b && w);
  EXPECT_EQ(a->lock(false), 0);
  EXPECT_EQ(b->lock(false), 0);
  EXPECT_EQ(w->lock(true), -1);
  a.reset();
  EXPECT_EQ(w->lock(true), -1);
  b.reset();
  EXPECT_EQ(w->lock(true), 0) << std::strerror(errno);
}

}  // namespace
}  // namespace keldoran
