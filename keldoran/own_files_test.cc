// The log and the undo file are the run's own files: one that would be a
// file of the base, by its name where the run finds its files or by being
// the same file, is refused before anything is made.
#include "keldoran/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/runner.h"

namespace keldoran {
namespace {

// A base in the current directory, a second one's header file in "board"
// (found through NOXAPATH when the current one has none), and an enclosure
// directory.
test::MemFileSystem base(bool header_here = true) {
  test::MemFileSystem fs;
  fs.dirs.insert("board");
  fs.dirs.insert("enc");
  fs.dirs.insert("logs");
  if (header_here) fs.files["MSGHDR.BBS"] = std::vector<uint8_t>(128, 1);
  fs.files["board/MSGHDR.BBS"] = std::vector<uint8_t>(128, 2);
  fs.files["MSG.BBS"] = {};
  fs.files["enc/EM1"] = {};
  return fs;
}

TEST(OwnFiles, ByNameWhereTheRunWouldTakeIt) {
  struct Case {
    bool header_here;
    const char* path;
    const char* base_file;  // "" for a file of the run's own
  } cases[] = {
      {true, "KELDORAN.JNL", "KELDORAN.JNL"},
      {true, "./keldoran.jnl", "KELDORAN.JNL"},
      {true, "MSGHDR.BBS", "MSGHDR.BBS"},
      {true, "msg.bbs", "MSG.BBS"},
      // Not there yet, but the run would find it as the user log.
      {true, "USERLOG.BBS", "USERLOG.BBS"},
      {true, "board/USERLOG.BBS", "board/USERLOG.BBS"},  // a NOXAPATH directory
      // The journal goes beside the header file the run finds.
      {false, "board/KELDORAN.JNL", "board/KELDORAN.JNL"},
      {false, "KELDORAN.JNL", ""},
      {true, "board/KELDORAN.JNL", ""},
      {true, "board/MSG.BBS", ""},  // found in the current directory first
      // An enclosure file, there or not: Pass 6 would take it for an orphan.
      {true, "enc/EM1", "enc/EM1"},
      {true, "enc/em77", "enc/em77"},
      {true, "enc/EM77.log", ""},
      {true, "enc/notes", ""},
      {true, "logs/KELDORAN.JNL", ""},
      {true, "run.undo", ""},
      {true, "no-such-dir/MSGHDR.BBS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::MemFileSystem fs = base(c.header_here);
    EXPECT_EQ(file_of_base(fs, "board", "enc/", c.path), c.base_file);
  }
  // Without files= the enclosure directory is no one's.
  test::MemFileSystem fs = base();
  EXPECT_EQ(file_of_base(fs, "board", "", "enc/EM1"), "");
}

// The same file under another name: a hard link, a symbolic link, a
// directory reached another way.
TEST(OwnFiles, ByIdentity) {
  test::TempDir dir;
  const std::string d = dir.path();
  std::ofstream(d + "/MSGHDR.BBS") << std::string(128, 'h');
  std::ofstream(d + "/MSG.BBS") << "t";
  ASSERT_EQ(::mkdir((d + "/enc").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0700), 0);
  std::ofstream(d + "/enc/EM5") << "e";
  ASSERT_EQ(::link((d + "/MSG.BBS").c_str(), (d + "/texts").c_str()), 0);
  ASSERT_EQ(::link((d + "/enc/EM5").c_str(), (d + "/kept").c_str()), 0);
  ASSERT_EQ(::symlink("MSGHDR.BBS", (d + "/headers").c_str()), 0);
  ASSERT_EQ(::symlink(".", (d + "/here").c_str()), 0);
  struct Case {
    const char* path;
    const char* base_file;
  } cases[] = {
      {"texts", "MSG.BBS"},
      {"kept", "enc/EM5"},
      {"headers", "MSGHDR.BBS"},
      {"here/KELDORAN.JNL", "KELDORAN.JNL"},
      {"sub/../KELDORAN.JNL", "KELDORAN.JNL"},
      {"here/enc/EM9", "enc/EM9"},
      {"sub/KELDORAN.JNL", ""},
  };
  test::DirFileSystem fs(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_of_base(fs, "", "enc/", c.path), c.base_file);
  }
}

// A run given one stops after the banner, having made, locked and written
// nothing; undo=KELDORAN.JNL in particular was once made, then taken for a
// journal left by an interrupted run and removed, and the run ended with
// no undo file.
TEST(OwnFiles, ARunStopsBeforeMakingAnything) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"fixup", "undo=KELDORAN.JNL"},
       "undo=KELDORAN.JNL names KELDORAN.JNL, a file of the message base - aborting\n"},
      {{"UNDO=./keldoran.jnl"},
       "UNDO=./keldoran.jnl names KELDORAN.JNL, a file of the message base - aborting\n"},
      {{"fixup", "files=enc", "undo=enc/EM2"},
       "undo=enc/EM2 names enc/EM2, a file of the message base - aborting\n"},
      {{"json=MSG.BBS", "fixup"},
       "json=MSG.BBS names MSG.BBS, a file of the message base - aborting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    test::MemFileSystem fs = base();
    test::MemFileSystem before = fs;
    char* obuf = nullptr;
    size_t olen = 0;
    Invocation inv;
    inv.args = c.args;
    inv.fs = &fs;
    inv.noxapath = "board";
    inv.out = open_memstream(&obuf, &olen);
    inv.err = inv.out;
    inv.terminal = false;
    int code = run_keldoran(inv);
    std::fclose(inv.out);
    std::string out(obuf, olen);
    std::free(obuf);
    EXPECT_EQ(code, kExitUsage);
    EXPECT_EQ(
        out,
        std::string("KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n") + c.line);
    EXPECT_EQ(fs.files, before.files);
    EXPECT_TRUE(fs.locks.empty());
  }
}

}  // namespace
}  // namespace keldoran
