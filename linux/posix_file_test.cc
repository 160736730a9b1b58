// Opening data files through the POSIX file system: what each mode allows,
// and what is refused with which errno.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "linux/file.h"
#include "tests/harness/runner.h"

namespace keldoran {
namespace {

TEST(PosixOpen, ReadOnlyReadsAndRefusesWrites) {
  test::TempDir dir;
  std::string path = dir.path() + "/MSGHDR.BBS";
  std::ofstream(path) << "abcdef";
  int err = 0;
  std::unique_ptr<File> f = posix_file_system().open_read(path, &err);
  ASSERT_TRUE(f) << err;
  char buf[4] = {};
  EXPECT_EQ(f->read_at(buf, 3, 2), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(f->length(), 6);
  errno = 0;
  EXPECT_EQ(f->write_at("x", 1, 0), -1);
  EXPECT_EQ(errno, EBADF);

  std::unique_ptr<File> u = posix_file_system().open_update(path, &err);
  ASSERT_TRUE(u) << err;
  EXPECT_EQ(u->write_at("XY", 2, 0), 2);
  EXPECT_EQ(f->read_at(buf, 2, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "XY");
}

TEST(PosixOpen, RefusedWithTheReason) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/dir").c_str(), 0755), 0);
  struct Case {
    const char* name;
    int err;
  } cases[] = {{"dir", EISDIR}, {"missing", ENOENT}, {"missing/below", ENOENT}};
  for (const Case& c : cases) {
    for (bool update : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (update ? " for update" : " for reading"));
      int err = 0;
      EXPECT_FALSE(posix_file_system().open_for(update, dir.path() + "/" + c.name, &err));
      EXPECT_EQ(err, c.err);
    }
  }
}

// A FIFO named like a data file: opening it must not wait for a writer (a
// plain read-only open would wait for ever), and the reads that follow
// fail at once instead of waiting for data.
TEST(PosixOpen, AFifoDoesNotBlock) {
  test::TempDir dir;
  std::string path = dir.path() + "/MSGHDR.BBS";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  ::alarm(20);  // a hang ends the test binary instead of the suite's time
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "for update" : "for reading");
    int err = 0;
    std::unique_ptr<File> f = posix_file_system().open_for(update, path, &err);
    ASSERT_TRUE(f) << err;
    char buf[128];
    errno = 0;
    EXPECT_EQ(f->read_at(buf, sizeof buf, 0), -1);
    EXPECT_EQ(errno, ESPIPE);
  }
  ::alarm(0);
}

}  // namespace
}  // namespace keldoran
