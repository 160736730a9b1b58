#include "journal/take_away.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "journal/commit.h"
#include "journal/pending.h"
#include "linux/forwarding_fs.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/runner.h"

namespace keldoran::journal {
namespace {

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// An orphan is taken away only while its name still leads to the file the
// run judged: a file the board made under the name since (here after the
// pass, before the commit), even in the orphan's inode, and one it wrote
// into, are kept; one already gone counts as done; the others go, deleted
// or moved into the undo's hidden directory.
TEST(TakeAway, OnlyTheFileTheRunJudgedIsTakenAway) {
  for (bool undo : {false, true}) {
    test::TempDir tmp;
    const std::string enc = tmp.path() + "/enc";
    ASSERT_EQ(::mkdir(enc.c_str(), 0755), 0);
    // Orphans left long ago, as they are: a file made now differs from
    // one of them in its times even where it takes the same inode.
    const struct timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
    for (const char* n : {"EM1", "EM2", "EM3", "EM4", "EM5"}) {
      write_file(enc + "/" + n, "old");
      ASSERT_EQ(::utimensat(AT_FDCWD, (enc + "/" + n).c_str(), long_ago, 0), 0);
    }
    test::DirFileSystem disk(tmp.path());
    PendingFileSystem p(disk);
    for (const char* n : {"EM1", "EM2", "EM3", "EM4", "EM5"})
      ASSERT_EQ(p.remove(std::string("enc/") + n), 0) << n;
    // Meanwhile the board makes EM2 anew (gone and made again), EM3 beside
    // and renamed over it, rewrites EM4 in place, and EM5 goes.
    ASSERT_EQ(::unlink((enc + "/EM2").c_str()), 0);
    write_file(enc + "/EM2", "new");
    write_file(enc + "/EM3.new", "new");
    ASSERT_EQ(::rename((enc + "/EM3.new").c_str(), (enc + "/EM3").c_str()), 0);
    write_file(enc + "/EM4", "new");
    ASSERT_EQ(::unlink((enc + "/EM5").c_str()), 0);

    Keep keep;
    std::unique_ptr<File> undo_file;
    if (undo) {
      int err = 0;
      undo_file = disk.create_new("undo.jnl", &err);
      ASSERT_TRUE(undo_file);
      keep = {undo_file.get(), "undo.jnl"};
    }
    Outcome o = commit(p, {"KELDORAN.JNL", UINT64_MAX, keep, nullptr});
    EXPECT_EQ(o.status, Outcome::kCommitted) << undo << " " << o.path;
    // The names that lead to a file the run did not judge, for the report.
    EXPECT_EQ(o.kept, (std::vector<std::string>{"enc/EM2", "enc/EM3", "enc/EM4"})) << undo;
    EXPECT_FALSE(present(enc + "/EM1")) << undo;
    for (const char* n : {"EM2", "EM3", "EM4"}) EXPECT_EQ(read_file(enc + "/" + n), "new") << n;
    EXPECT_FALSE(present(enc + "/EM5")) << undo;
    EXPECT_FALSE(present(tmp.path() + "/KELDORAN.JNL")) << undo;
    const std::string kept = enc + "/.keldoran-undo.1/";
    EXPECT_EQ(present(kept + "EM1"), undo);
    for (const char* n : {"EM2", "EM3", "EM4", "EM5"}) EXPECT_FALSE(present(kept + n)) << n;
  }
}

// Counts the calls that make a path absolute.
class CountingAbsolute : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::string absolute(const std::string& path) override {
    ++calls;
    return inner().absolute(path);
  }
  int calls = 0;
};

// The paths come out as made absolute one by one, the current directory
// asked once for each run of paths in one directory.
TEST(TakeAway, AbsolutePathsAskOnceForEachDirectory) {
  const std::vector<std::string> paths = {"enc/EM1", "enc/EM2", "enc//EM3", "enc//EM4",
                                          "EM5",     "EM6",     "/x/EM7",   "//x/EM8",
                                          "/x/EM9",  "/EM10",   "enc/"};
  CountingAbsolute fs(posix_file_system());
  std::vector<std::string> got = absolute_paths(fs, paths);
  ASSERT_EQ(got.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(got[i], posix_file_system().absolute(paths[i])) << paths[i];
  EXPECT_EQ(fs.calls, 8);
}

}  // namespace
}  // namespace keldoran::journal
