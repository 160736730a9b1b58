// Opening data files through the POSIX file system: what each mode allows,
// and what is refused with which errno.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>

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

// A listing gives each entry's type as the directory has it, a link as a
// link; a directory held open tells an entry's file and whether it may go,
// and removes it, by the name alone: even in a directory that may not be
// read but may be written and searched, as unlink itself allows.
TEST(PosixDirectory, ListsTypesAndRemovesByName) {
  test::TempDir dir;
  const std::string d = dir.path() + "/enc";
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  std::ofstream(d + "/EM1") << "x";
  ASSERT_EQ(::mkdir((d + "/EM2").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("EM1", (d + "/EM3").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "/EM4").c_str(), 0600), 0);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(posix_file_system().list(d, &entries));
  std::map<std::string, EntryType> types;
  for (const DirEntry& e : entries) types[e.name] = e.type;
  // A file system may leave the type out; those it gives are right.
  const std::map<std::string, EntryType> want = {{"EM1", EntryType::kRegular},
                                                 {"EM2", EntryType::kDirectory},
                                                 {"EM3", EntryType::kLink},
                                                 {"EM4", EntryType::kOther}};
  ASSERT_EQ(types.size(), want.size());
  for (const auto& [name, type] : want)
    EXPECT_TRUE(types[name] == type || types[name] == EntryType::kUnknown) << name;

  ASSERT_EQ(::chmod(d.c_str(), 0300), 0);
  int err = 0;
  std::unique_ptr<Directory> h = posix_file_system().open_dir(d, &err);
  ASSERT_TRUE(h) << err;
  struct stat st;
  ASSERT_EQ(::lstat((d + "/EM3").c_str(), &st), 0);
  FileStamp s;
  ASSERT_EQ(h->stamp("EM3", &s), 0);  // the link's own, not its file's
  EXPECT_EQ(s.id, (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));
  errno = 0;
  EXPECT_EQ(h->check_remove("EM2", &s), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(h->check_remove("EM9", &s), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(h->check_remove("EM1", &s), 0);
  EXPECT_EQ(s.size, 1u);
  EXPECT_EQ(h->remove("EM1"), 0);
  EXPECT_EQ(h->remove("EM1"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(::lstat((d + "/EM3").c_str(), &st), -1);
  ::chmod(d.c_str(), 0755);
}

}  // namespace
}  // namespace keldoran
