// keldoran-mkbase: what it refuses on a bad command line, on input it
// cannot read and over a base already there, and that it never leaves a
// base half written.
#include "tools/mkbase/mkbase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "linux/file.h"
#include "tests/harness/runner.h"

namespace keldoran::mkbase {
namespace {

struct Result {
  int code;
  std::string out, err;
};

Result mkbase(const std::vector<std::string>& args) {
  char *o = nullptr, *e = nullptr;
  size_t on = 0, en = 0;
  FILE* out = open_memstream(&o, &on);
  FILE* err = open_memstream(&e, &en);
  Result r;
  r.code = run(args, out, err);
  std::fclose(out);
  std::fclose(err);
  r.out.assign(o, on);
  r.err.assign(e, en);
  std::free(o);
  std::free(e);
  return r;
}

const char kDescription[] = "msg 1\nmsg 2 enclosed\nfile enc/EM2 hello\nuser BOB\n";

struct Scratch {
  test::TempDir tmp;
  std::string desc = tmp.path() + "/base.txt";
  std::string dir = tmp.path() + "/base";
  Scratch() { std::ofstream(desc) << kDescription; }
};

TEST(Mkbase, ABadCommandLineSaysWhatIsWrongAndExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no description and no directory named"},
      {{"base.txt"}, "no directory named"},
      {{"base.txt", "dir", "more"}, "a third argument: more"},
      {{"--frce", "base.txt", "dir"}, "unknown option: --frce"},
      {{"", "dir"}, "an empty description name"},
      {{"base.txt", ""}, "an empty directory name"},
  };
  for (const Case& c : cases) {
    Result r = mkbase(c.args);
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_EQ(r.err, std::string("keldoran-mkbase: ") + c.says +
                         " (keldoran-mkbase --help tells the usage)\n");
    EXPECT_EQ(r.out, "");
  }
  Result help = mkbase({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: keldoran-mkbase [--force] DESCRIPTION DIR\n", 0), 0u);
  Result version = mkbase({"-x", "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("keldoran-mkbase, KELDORAN Version ", 0), 0u) << version.out;
}

TEST(Mkbase, InputThatCannotBeReadWritesNothing) {
  Scratch s;
  std::ofstream(s.tmp.path() + "/bad.txt") << "msg 1\nnonsense here\n";
  struct Case {
    std::string from;
    std::string says;
  } cases[] = {
      {"/dev/null", "/dev/null is empty"},
      {s.tmp.path(), s.tmp.path() + ": Is a directory"},
      {s.tmp.path() + "/missing.txt", s.tmp.path() + "/missing.txt: No such file or directory"},
      {s.tmp.path() + "/bad.txt", s.tmp.path() + "/bad.txt: base line 2: unknown directive"},
  };
  for (const Case& c : cases) {
    Result r = mkbase({c.from, s.dir});
    EXPECT_EQ(r.code, 1) << c.from;
    EXPECT_EQ(r.err.rfind("keldoran-mkbase: " + c.says, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" - nothing written\n"), std::string::npos) << r.err;
    EXPECT_EQ(test::take_snapshot(s.dir).size(), 0u) << c.from;
  }
}

TEST(Mkbase, ADirectoryThatCannotBeMadeIsSaid) {
  Scratch s;
  std::ofstream(s.tmp.path() + "/plain") << "x";
  for (const std::string& dir : {s.tmp.path() + "/plain", s.tmp.path() + "/plain/below"}) {
    Result r = mkbase({s.desc, dir});
    EXPECT_EQ(r.code, 1) << dir;
    EXPECT_EQ(r.err,
              "keldoran-mkbase: cannot make " + dir + ": Not a directory - nothing written\n");
  }
}

TEST(Mkbase, ABaseThereIsWrittenOverOnlyWithForceAndNotWhileInUse) {
  Scratch s;
  ASSERT_EQ(mkbase({s.desc, s.dir}).code, 0);
  const test::Snapshot first = test::take_snapshot(s.dir);
  ASSERT_EQ(first.at("enc/EM2"), "hello");
  ASSERT_EQ(first.count("USERLOG.BBS"), 1u);

  // Every name of a base counts, in any case, the journal of one too.
  std::ofstream(s.desc) << "msg 1\n";
  for (const char* name : {"MSGHDR.BBS", "msg.bbs", "USERLOG.BBS", "KELDORAN.JNL"}) {
    test::TempDir other;
    std::ofstream(other.path() + "/" + name) << "mine";
    Result r = mkbase({s.desc, other.path()});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_EQ(r.err, "keldoran-mkbase: " + other.path() + "/" + name +
                         " is there already (--force writes over it) - nothing written\n");
    EXPECT_EQ(test::take_snapshot(other.path()).size(), 1u) << name;
  }
  Result refused = mkbase({s.desc, s.dir});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(test::take_snapshot(s.dir) == first);

  // A run of the checker holds the header file: nothing is written.
  {
    int err = 0;
    std::unique_ptr<File> hdr = posix_file_system().open_update(s.dir + "/MSGHDR.BBS", &err);
    ASSERT_TRUE(hdr && hdr->lock(false) == 0);
    Result r = mkbase({"--force", s.desc, s.dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, s.dir + "/MSGHDR.BBS is in use by another run of KELDORAN - aborting\n");
    EXPECT_TRUE(test::take_snapshot(s.dir) == first);
  }

  Result forced = mkbase({"--force", s.desc, s.dir});
  EXPECT_EQ(forced.code, 0) << forced.err;
  const test::Snapshot second = test::take_snapshot(s.dir);
  EXPECT_EQ(second.at("MSGHDR.BBS").size(), 128u);
  // What the new description does not name stays as it was.
  EXPECT_EQ(second.at("USERLOG.BBS"), first.at("USERLOG.BBS"));
  EXPECT_EQ(second.size(), first.size());  // nothing written beside is left
}

// A file that cannot be put in place (its directory's name is a file's)
// after another is: the one already moved is taken out again, and the
// directory holds what it held.
TEST(Mkbase, AFailedRenameLeavesNoHalfBase) {
  Scratch s;
  ASSERT_EQ(::mkdir(s.dir.c_str(), 0755), 0);
  std::ofstream(s.dir + "/enc") << "a plain file";
  std::ofstream(s.desc) << "msg 1\nfile a.txt\nfile enc/EM1\n";
  const test::Snapshot before = test::take_snapshot(s.dir);
  Result r = mkbase({s.desc, s.dir});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "keldoran-mkbase: " + s.dir + "/enc/EM1: Not a directory - nothing written\n");
  EXPECT_TRUE(test::take_snapshot(s.dir) == before);
}

}  // namespace
}  // namespace keldoran::mkbase
