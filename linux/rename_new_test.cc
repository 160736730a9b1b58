// The rename that never replaces: through the kernel's own call, and through
// the link and removal taken where a file system does not know that call.
// Either way a file found under the new name is kept as it was.
#include "linux/rename_new.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "linux/file.h"
#include "tests/harness/runner.h"

namespace keldoran {
namespace {

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<none>";
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A file system whose rename call is unknown, as some network and older
// file systems answer.
int answers_einval(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int answers_enosys(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
// One that refuses for a reason of its own: that reason is the answer, and
// no other way is tried.
int answers_eacces(const char*, const char*) {
  errno = EACCES;
  return -1;
}

TEST(RenameNew, MovesOnlyToAFreeNameAndKeepsWhatIsThere) {
  struct Way {
    const char* what;
    RenameNoReplaceCall call;
  } ways[] = {{"the kernel's call", system_rename_noreplace},
              {"link and unlink (EINVAL)", answers_einval},
              {"link and unlink (ENOSYS)", answers_enosys}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    test::TempDir dir;
    const std::string from = dir.path() + "/kept", to = dir.path() + "/MSG00001.ENC";
    std::ofstream(from) << "the kept file";

    // The name taken meanwhile: refused, both files as they were.
    std::ofstream(to) << "made since";
    errno = 0;
    EXPECT_EQ(rename_without_replace(from, to, w.call), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(contents(from), "the kept file");
    EXPECT_EQ(contents(to), "made since");

    // The name free: moved.
    ASSERT_EQ(::unlink(to.c_str()), 0);
    EXPECT_EQ(rename_without_replace(from, to, w.call), 0);
    EXPECT_EQ(contents(from), "<none>");
    EXPECT_EQ(contents(to), "the kept file");

    // Nothing to move.
    errno = 0;
    EXPECT_EQ(rename_without_replace(from, dir.path() + "/other", w.call), -1);
    EXPECT_EQ(errno, ENOENT);

    // A move cut short after its link: the new name is the same file, so
    // only the old name goes.
    ASSERT_EQ(::link(to.c_str(), from.c_str()), 0);
    EXPECT_EQ(rename_without_replace(from, to, w.call), 0);
    EXPECT_EQ(contents(from), "<none>");
    EXPECT_EQ(contents(to), "the kept file");
  }
}

TEST(RenameNew, AnotherRefusalIsTheAnswer) {
  test::TempDir dir;
  const std::string from = dir.path() + "/kept", to = dir.path() + "/new";
  std::ofstream(from) << "x";
  errno = 0;
  EXPECT_EQ(rename_without_replace(from, to, answers_eacces), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(contents(from), "x");
  EXPECT_EQ(contents(to), "<none>");
}

// The seam's POSIX file system takes the same way.
TEST(RenameNew, ThroughThePosixFileSystem) {
  test::TempDir dir;
  FileSystem& fs = posix_file_system();
  const std::string from = dir.path() + "/a", to = dir.path() + "/b";
  std::ofstream(from) << "a";
  std::ofstream(to) << "b";
  errno = 0;
  EXPECT_EQ(fs.rename_new(from, to), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(to), "b");
  ASSERT_EQ(fs.remove(to), 0);
  EXPECT_EQ(fs.rename_new(from, to), 0);
  EXPECT_EQ(contents(to), "a");
}

}  // namespace
}  // namespace keldoran
