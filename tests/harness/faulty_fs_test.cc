// The fault plan over the in-memory file system: each kind of fault fails
// the calls it names and no others, and a kill leaves the files as it found
// them.
#include "tests/harness/faulty_fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "tests/harness/mem_fs.h"

namespace keldoran::test {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Two reads of 10 bytes, then two writes of 2, on file A.
TEST(FaultPlan, ReadsAndWrites) {
  // Each row sets up one plan and gives the results of the four calls and the content of A
  // afterwards. The calls on A are numbered 1 and 2 for reads, and again 1 and 2 for writes.
  struct {
    const char* what;
    std::function<void(FaultyFileSystem&)> plan;
    ssize_t read1, read2, write1, write2;
    std::string after;
  } rows[] = {
      {"no fault", [](FaultyFileSystem&) {}, 10, 10, 2, 2, "xyzw456789abcdefghij"},
      {"the 2nd read", [](FaultyFileSystem& f) { f.plan.fail_read = 2; }, 10, -1, 2, 2,
       "xyzw456789abcdefghij"},
      {"the 1st read and after",
       [](FaultyFileSystem& f) {
         f.plan.fail_read = 1;
         // With and_after, read 2 fails as well, because 2 > 1.
         f.plan.and_after = true;
       },
       -1, -1, 2, 2, "xyzw456789abcdefghij"},
      {"the 1st read short",
       [](FaultyFileSystem& f) {
         f.plan.fail_read = 1;
         // Read 1 asks the inner file for 10 / 2 = 5 bytes; read 2 is past the chosen call and
         // gets all 10.
         f.plan.short_read = true;
       },
       5, 10, 2, 2, "xyzw456789abcdefghij"},
      {"reads of A", [](FaultyFileSystem& f) { f.plan.fail_reads_of = {"A"}; }, -1, -1, 2, 2,
       "xyzw456789abcdefghij"},
      {"reads of B", [](FaultyFileSystem& f) { f.plan.fail_reads_of = {"B"}; }, 10, 10, 2, 2,
       "xyzw456789abcdefghij"},
      {"reads of A short", [](FaultyFileSystem& f) { f.plan.short_reads_of = {"A"}; }, 5, 5, 2, 2,
       "xyzw456789abcdefghij"},
      {"the 1st write", [](FaultyFileSystem& f) { f.plan.fail_write = 1; }, 10, 10, -1, 2,
       "01zw456789abcdefghij"},
      {"the 1st write short",
       [](FaultyFileSystem& f) {
         f.plan.fail_write = 1;
         // Half of "xy" is the single byte "x", so A begins "x1" although the write returned -1;
         // "zw" then lands at offset 2.
         f.plan.short_write = true;
       },
       10, 10, -1, 2, "x1zw456789abcdefghij"},
      {"writes of A", [](FaultyFileSystem& f) { f.plan.fail_writes_of = {"A"}; }, 10, 10, -1, -1,
       "0123456789abcdefghij"},
      {"the first write of A",
       [](FaultyFileSystem& f) {
         f.plan.fail_writes_of = {"A"};
         // The first failure puts A in failed_once, which lets the second write through.
         f.plan.fail_writes_once = true;
       },
       10, 10, -1, 2, "01zw456789abcdefghij"},
      {"a kill at the 2nd write",
       [](FaultyFileSystem& f) {
         f.plan.kill_at_write = 2;
         // An empty kill keeps the test process alive; without one the default raises SIGKILL.
         f.kill = [] {};
       },
       10, 10, 2, -1, "xy23456789abcdefghij"},
      {"a kill after the 1st write",
       [](FaultyFileSystem& f) {
         f.plan.kill_at_write = 1;
         // The first write is in the file before the kill and returns 2; the second is refused, so
         // "23" stays.
         f.plan.kill_after = true;
         f.kill = [] {};
       },
       10, 10, 2, -1, "xy23456789abcdefghij"},
  };
  for (const auto& row : rows) {
    // Both file systems are made anew for each row, so no counter, kill or file content carries
    // over.
    MemFileSystem mem;
    mem.files["A"] = bytes("0123456789abcdefghij");
    FaultyFileSystem fs(mem);
    row.plan(fs);
    int err = 0;
    std::unique_ptr<File> f = fs.open_update("A", &err);
    ASSERT_TRUE(f) << row.what;
    char buf[10];
    EXPECT_EQ(f->read_at(buf, 10, 0), row.read1) << row.what;
    EXPECT_EQ(f->read_at(buf, 10, 10), row.read2) << row.what;
    EXPECT_EQ(f->write_at("xy", 2, 0), row.write1) << row.what;
    EXPECT_EQ(f->write_at("zw", 2, 2), row.write2) << row.what;
    EXPECT_EQ(std::string(mem.files["A"].begin(), mem.files["A"].end()), row.after) << row.what;
    EXPECT_EQ(fs.reads, 2) << row.what;
    // Calls made to fail are counted too, so the count is 2 in every row, even after a kill.
    EXPECT_EQ(fs.writes_of["A"], 2) << row.what;
    if (fs.killed) {
      // Nothing more reaches the files.
      EXPECT_EQ(f->sync(), -1) << row.what;
      EXPECT_EQ(fs.rename("A", "C"), -1) << row.what;
      EXPECT_EQ(fs.rename_new("A", "C"), -1) << row.what;
      EXPECT_EQ(fs.remove("A"), -1) << row.what;
      EXPECT_FALSE(fs.create_new("D", &err)) << row.what;
      // A is still the only file: the renames made no C and the creation no D.
      EXPECT_EQ(mem.files.size(), 1u) << row.what;
    }
  }
}

// Directory d holding B, C and E.
void three_files_in_d(MemFileSystem& mem) {
  mem.dirs.insert("d");
  for (const char* n : {"d/B", "d/C", "d/E"}) mem.files[n] = bytes("x");
}

TEST(FaultPlan, RemovalsListingsAndSyncs) {
  MemFileSystem mem;
  three_files_in_d(mem);
  FaultyFileSystem fs(mem);
  fs.plan.fail_remove_of = {"B"};
  fs.plan.fail_remove = 2;  // the 2nd removal, whatever the file
  fs.plan.fail_list_of = {"d"};
  fs.plan.fail_sync = 1;
  errno = 0;
  // Asking does not count as a removal, so the numbering for fail_remove starts at the remove() of
  // B below.
  EXPECT_EQ(fs.check_remove("d/B"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(fs.check_remove("d/C"), 0);
  // Removal 1 is refused by name, with remove_errno.
  EXPECT_EQ(fs.remove("d/B"), -1);
  EXPECT_EQ(errno, EACCES);
  // Removal 2 is hit by its number, with plan.err; C is not in the plan by name.
  EXPECT_EQ(fs.remove("d/C"), -1);
  EXPECT_EQ(errno, EIO);
  // Removal 3 goes through because and_after is not set.
  EXPECT_EQ(fs.remove("d/E"), 0);
  EXPECT_EQ(mem.files.count("d/B") + mem.files.count("d/C") + mem.files.count("d/E"), 2u);
  EXPECT_EQ(fs.removes_of["B"], 1);
  std::vector<DirEntry> entries;
  EXPECT_FALSE(fs.list("d", &entries));
  EXPECT_EQ(errno, EACCES);
  // Only the path "d" is in the plan, so listing the root works, and both listings are counted.
  EXPECT_TRUE(fs.list("", &entries));
  EXPECT_EQ(fs.lists, 2);
  EXPECT_EQ(fs.sync_dir("d"), -1);
  EXPECT_EQ(fs.sync_dir("d"), 0);
  // Two removals, one listing and one sync; the refused check_remove is not among them.
  EXPECT_EQ(fs.failed, 4);
}

// The in-memory file system refuses a rename onto a name taken, as the
// POSIX one does, and leaves both files.
TEST(MemFileSystem, RenameNewKeepsWhatIsThere) {
  MemFileSystem mem;
  mem.dirs.insert("d");
  mem.files["k"] = bytes("kept");
  mem.files["t"] = bytes("made since");
  errno = 0;
  EXPECT_EQ(mem.rename_new("k", "t"), -1);
  EXPECT_EQ(errno, EEXIST);
  // A directory's name counts as taken too, not only a file's.
  EXPECT_EQ(mem.rename_new("k", "d"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(mem.files["t"], bytes("made since"));
  EXPECT_EQ(mem.rename_new("k", "n"), 0);
  EXPECT_EQ(mem.files.count("k"), 0u);
  EXPECT_EQ(mem.files["n"], bytes("kept"));
  // The rename before this moved k away, so the source is now missing.
  EXPECT_EQ(mem.rename_new("k", "m"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Removals through a directory held open count, fail and are logged as
// those by path are.
TEST(FaultPlan, RemovalsThroughADirectory) {
  MemFileSystem mem;
  three_files_in_d(mem);
  FaultyFileSystem fs(mem);
  fs.plan.fail_remove_of = {"B"};
  fs.plan.fail_remove = 2;
  int err = 0;
  std::unique_ptr<Directory> d = fs.open_dir("d", &err);
  ASSERT_TRUE(d);
  FileStamp s;
  errno = 0;
  EXPECT_EQ(d->check_remove("B", &s), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(d->check_remove("C", &s), 0);
  // The stamp comes from the wrapped file system, so a check that is not refused still fills it
  // in.
  EXPECT_EQ(s.id, (FileId{1, static_cast<uint64_t>(mem.inode("d/C"))}));
  EXPECT_EQ(d->remove("B"), -1);
  EXPECT_EQ(d->remove("C"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(d->remove("E"), 0);
  EXPECT_EQ(mem.files.count("d/E"), 0u);
  EXPECT_EQ(fs.removes, 3);
  // Opening the directory and asking about removals log nothing, and the paths are joined from the
  // directory and the name.
  EXPECT_EQ(fs.events,
            (std::vector<std::string>{"failed remove d/B", "failed remove d/C", "remove d/E"}));
}

}  // namespace
}  // namespace keldoran::test
