// A journal an interrupted fix run left, as the next fix run finds it: it
// applies only to the base in whose directory it lies, a head that does
// not check out is never taken for "nothing was written", a roll back
// never writes over bytes another program wrote since, and a journal that
// is refused can be set aside.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "journal/format.h"
#include "journal/recover.h"
#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

using test::MemFileSystem;

const std::vector<std::string> kFix = {"fixup", "files=enc", "userlog"};
const std::string kBanner = "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n";
const std::string kHalf =
    "The base in this directory is as the interrupted repair left it, perhaps half repaired: "
    "restore it from its copy, or set the journal aside with KELDORAN fixup setaside and check "
    "the base as it is\n";

int fix(MemFileSystem& fs) { return run_quietly(fs, kFix); }

journal::Parsed::State state_of(MemFileSystem& fs) {
  if (!fs.exists(journal::kName)) return journal::Parsed::kDamaged;
  return journal::parse(fs.files[journal::kName]).state;
}

// The base as a machine that stopped at the first point of the commit
// where its journal is in the state asked for.
MemFileSystem stopped_with(const MemFileSystem& original, journal::Parsed::State want) {
  MemFileSystem whole = original;
  whole.start_crash_mode(0);
  fix(whole);
  for (long k = 1; k <= whole.crash_ops; ++k) {
    MemFileSystem fs = original;
    fs.start_crash_mode(k);
    EXPECT_THROW(fix(fs), MemFileSystem::Crash);
    fs.crash();
    if (state_of(fs) == want) return fs;
  }
  ADD_FAILURE() << "no point of the commit leaves a journal in state " << want;
  return original;
}

// The journal's head and marks: cut at any length, or with any byte of
// them changed, or with both marks zeroed, a journal marked complete is
// damaged, kept, and nothing of the base is touched; only one whose own
// head says it never marked complete is removed.
TEST(Recovery, AJournalThatCannotProveItsStateIsNeverTakenForNothingWritten) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const MemFileSystem left = stopped_with(original, journal::Parsed::kComplete);
  const std::vector<uint8_t> whole = MemFileSystem(left).files[journal::kName];
  int runs = 0;
  auto refused = [&](const std::vector<uint8_t>& journal, const std::string& what) {
    MemFileSystem fs = left;
    fs.files[journal::kName] = journal;
    const auto before = fs.files;
    test::InProcessRun o = test::run_in_process(fs, kFix);
    ASSERT_EQ(o.code, kExitUsage) << what << "\n" << o.report;
    ASSERT_EQ(o.report,
              kBanner + "KELDORAN.JNL is damaged - it was not applied - aborting\n" + kHalf)
        << what;
    ASSERT_TRUE(fs.files == before) << what;
    ++runs;
  };
  for (size_t len = 0; len < whole.size(); len += len < journal::kBodyAt + 64 ? 1 : 61)
    refused(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)),
            "cut at " + std::to_string(len));
  for (size_t at = 0; at < journal::kBodyAt + 64; ++at) {
    std::vector<uint8_t> j = whole;
    j[at] ^= 0x01;
    refused(j, "byte " + std::to_string(at) + " changed");
  }
  std::vector<uint8_t> zeroed = whole;
  std::fill(zeroed.begin() + journal::kCompleteAt, zeroed.begin() + journal::kBodyAt, 0);
  refused(zeroed, "both marks zeroed");
  std::printf("journals cut or changed, each refused with the base untouched: %d\n", runs);

  // A journal whose head and complete mark check out and say it was never
  // marked complete is removed, and the run goes on.
  MemFileSystem unmarked = stopped_with(original, journal::Parsed::kIncomplete);
  test::InProcessRun o = test::run_in_process(unmarked, kFix);
  EXPECT_EQ(o.code, kExitRepairs) << o.report;
  EXPECT_EQ(o.report.rfind(kBanner + "Removed KELDORAN.JNL - the interrupted repair had not begun "
                                     "to write\nPass 1...",
                           0),
            0u)
      << o.report;
}

// Another program wrote two bytes into a range of the journal after the
// crash: the roll back writes nothing, and says which file changed. Bytes
// changed outside every range are kept by the roll back.
TEST(Recovery, ARollBackNeverWritesOverBytesChangedSinceTheCrash) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const MemFileSystem left = stopped_with(original, journal::Parsed::kComplete);
  journal::Parsed p = journal::parse(MemFileSystem(left).files[journal::kName]);
  ASSERT_EQ(p.state, journal::Parsed::kComplete);
  const journal::Range& r = p.contents.ranges[0];
  const std::string name = p.contents.files[r.file].path;

  MemFileSystem fs = left;
  for (size_t k = 0; k < std::min<size_t>(2, r.old_bytes.size()); ++k)
    fs.files[name][r.off + k] = static_cast<uint8_t>(~(r.old_bytes[k] | r.new_bytes[k]));
  const auto changed = fs.files;
  test::InProcessRun o = test::run_in_process(fs, kFix);
  EXPECT_EQ(o.code, kExitUsage) << o.report;
  EXPECT_EQ(o.report, kBanner + "KELDORAN.JNL does not match " + name +
                          ", changed since the interrupted repair - it was not applied - "
                          "aborting\n" +
                          kHalf);
  EXPECT_TRUE(fs.files == changed);

  // The header file's last byte, in no range of this journal: kept.
  MemFileSystem outside = left;
  std::vector<uint8_t>& hdr = outside.files["MSGHDR.BBS"];
  uint64_t last = hdr.size() - 1;
  for (const journal::Range& g : p.contents.ranges)
    ASSERT_FALSE(p.contents.files[g.file].path == "MSGHDR.BBS" && g.off <= last &&
                 last < g.off + g.old_bytes.size());
  hdr[last] ^= 0x5a;
  uint8_t kept = hdr[last];
  EXPECT_EQ(
      journal::recover(outside, journal::kName,
                       journal::found_files(outside, {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"}))
          .what,
      journal::Recovery::kRolledBack);
  EXPECT_EQ(outside.files["MSGHDR.BBS"][last], kept);
}

// With setaside, a refused journal is renamed to the first free name
// beside it, never over a file, and the run checks the base as it is; a
// journal that can be applied is applied all the same.
TEST(Recovery, ARefusedJournalIsSetAsideAndTheBaseCheckedAsItIs) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  MemFileSystem fs = stopped_with(original, journal::Parsed::kComplete);
  MemFileSystem good = fs;
  std::vector<uint8_t>& j = fs.files[journal::kName];
  j[journal::kCompleteAt + 3] ^= 1;  // its complete mark changed: damaged
  const std::vector<uint8_t> damaged = j;
  fs.files["KELDORAN.JNL.1"] = {'m', 'i', 'n', 'e'};
  std::vector<std::string> args = kFix;
  args.push_back("setaside");
  test::InProcessRun o = test::run_in_process(fs, args);
  EXPECT_EQ(
      o.report.rfind(kBanner + "KELDORAN.JNL is damaged - it was not applied - aborting\n"
                               "Set KELDORAN.JNL aside as KELDORAN.JNL.2 - it was not applied; the "
                               "base is checked as it is\nPass 1...",
                     0),
      0u)
      << o.report;
  EXPECT_EQ(o.code, kExitRepairs) << o.report;
  EXPECT_FALSE(fs.exists(journal::kName));
  EXPECT_EQ(fs.files["KELDORAN.JNL.2"], damaged);
  EXPECT_EQ(fs.files["KELDORAN.JNL.1"], (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  // The base checked as it was left is repaired to the end.
  test::InProcessRun again = test::run_in_process(fs, kFix);
  EXPECT_EQ(again.report.find("KELDORAN.JNL"), std::string::npos) << again.report;

  test::InProcessRun rolled = test::run_in_process(good, args);
  EXPECT_EQ(rolled.report.rfind(kBanner + "Rolled back an interrupted repair of MSGHDR.BBS\n", 0),
            0u)
      << rolled.report;
  EXPECT_FALSE(good.exists("KELDORAN.JNL.1"));
}

// A committed journal whose files cannot all be taken away (here an
// orphaned enclosure file that cannot be deleted): every repair is written,
// so the line says so and what to do, and the journal is kept; with
// setaside it is renamed, said to have been written, and the run goes on.
TEST(Recovery, ACommittedJournalWhoseFilesCannotBeTakenAwayCanBeSetAside) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  MemFileSystem left = stopped_with(original, journal::Parsed::kCommitted);
  journal::Parsed p = journal::parse(left.files[journal::kName]);
  ASSERT_FALSE(p.contents.moves.empty()) << "the base has no orphan to delete";
  const std::string orphan = p.contents.moves[0].from;
  const std::string name = orphan.substr(orphan.rfind('/') + 1);
  const std::string line =
      "Could not finish the interrupted repair: " + orphan + ": Permission denied - aborting\n";

  MemFileSystem mem = left;
  test::FaultyFileSystem fs(mem);
  fs.plan.fail_remove_of = {name};
  test::InProcessRun o = test::run_in_process(fs, kFix);
  EXPECT_EQ(o.code, kExitUnwritten) << o.report;
  EXPECT_EQ(o.report, kBanner + line +
                          "Every repair of the interrupted run is written; only the file above "
                          "was not deleted or moved: put it right and run KELDORAN fixup again, "
                          "or set the journal aside with KELDORAN fixup setaside\n");
  EXPECT_EQ(mem.files[journal::kName], left.files[journal::kName]);

  std::vector<std::string> args = kFix;
  args.push_back("setaside");
  test::InProcessRun a = test::run_in_process(fs, args);
  EXPECT_EQ(a.report.rfind(kBanner + line +
                               "Set KELDORAN.JNL aside as KELDORAN.JNL.1 - its repairs were "
                               "written, its files not all deleted or moved; the base is checked "
                               "as it is\nPass 1...",
                           0),
            0u)
      << a.report;
  EXPECT_FALSE(mem.exists(journal::kName));
  EXPECT_EQ(mem.files["KELDORAN.JNL.1"], left.files[journal::kName]);
}

// The journal's removal made, but its directory's sync failed: the line
// says so, not that the removal failed.
TEST(Recovery, ARemovalNotPutOnDiskIsSaidAsSuch) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const MemFileSystem left = stopped_with(original, journal::Parsed::kComplete);
  MemFileSystem counting_mem = left;
  test::FaultyFileSystem counting(counting_mem);
  std::vector<journal::Found> found =
      journal::found_files(counting_mem, {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"});
  ASSERT_EQ(journal::recover(counting, journal::kName, found).what, journal::Recovery::kRolledBack);
  MemFileSystem mem = left;
  test::FaultyFileSystem fs(mem);
  fs.plan.fail_sync = counting.syncs;  // the last: the directory's, after the removal
  test::InProcessRun o = test::run_in_process(fs, kFix);
  EXPECT_EQ(o.code, kExitUnwritten) << o.report;
  EXPECT_EQ(o.report, kBanner +
                          "Rolled back an interrupted repair of MSGHDR.BBS\n"
                          "Could not sync the directory of KELDORAN.JNL: Input/output error - "
                          "aborting\n");
  EXPECT_FALSE(mem.exists(journal::kName));
}

void copy_dir(const std::string& from, const std::string& to) {
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// On a real directory: a fix run stopped after its first data write leaves
// the base half repaired and its journal. A copy of the directory taken
// then (new inodes) refuses the journal, and so does another base with the
// journal swapped in; the original rolls it back and ends repaired.
TEST(Recovery, AJournalAppliesOnlyToTheBaseInWhoseDirectoryItLies) {
  gen::Options g;
  g.seed = 3;
  g.records = 200;
  g.damage = 0.1;
  g.enclosed = 0.15;
  test::TempDir base, copy, other, clean;
  gen::write_base(gen::generate(g), base.path());
  gen::write_base(gen::generate(g), other.path());
  gen::write_base(gen::generate(g), clean.path());
  Outcome whole = run_in(clean.path(), kFix);
  ASSERT_EQ(whole.code, kExitRepairs);
  const test::Snapshot repaired = test::take_snapshot(clean.path());
  const test::Snapshot untouched = test::take_snapshot(other.path());

  {
    test::DirFileSystem disk(base.path());
    test::FaultyFileSystem fs(disk);
    long data_write = 0, writes = 0;
    fs.at_step = [&](long, const std::string& what) {
      if (what.rfind("write ", 0) != 0) return;
      ++writes;
      if (data_write == 0 && what.find("KELDORAN.JNL") == std::string::npos) data_write = writes;
      if (data_write == writes) fs.plan.kill_at_write = writes;
    };
    fs.plan.kill_after = true;
    fs.kill = [] {};
    run_on(fs, kFix);
    ASSERT_TRUE(fs.killed);
  }
  const test::Snapshot half = test::take_snapshot(base.path());
  ASSERT_EQ(half.count("KELDORAN.JNL"), 1u);
  copy_dir(base.path(), copy.path());
  std::filesystem::copy_file(base.path() + "/KELDORAN.JNL", other.path() + "/KELDORAN.JNL");

  for (const std::string& dir : {copy.path(), other.path()}) {
    const test::Snapshot before = test::take_snapshot(dir);
    Outcome o = run_in(dir, kFix);
    EXPECT_EQ(o.code, kExitUsage) << o.report;
    EXPECT_EQ(o.report, kBanner +
                            "KELDORAN.JNL does not match MSGHDR.BBS - it was not applied - "
                            "aborting\n" +
                            kHalf);
    EXPECT_TRUE(test::take_snapshot(dir) == before) << dir;
  }
  EXPECT_TRUE(test::take_snapshot(base.path()) == half);
  Outcome o = run_in(base.path(), kFix);
  EXPECT_EQ(o.code, kExitRepairs) << o.report;
  EXPECT_EQ(o.report, kBanner + "Rolled back an interrupted repair of MSGHDR.BBS\n" +
                          whole.report.substr(kBanner.size()));
  EXPECT_TRUE(test::take_snapshot(base.path()) == repaired);
  // The other base, its swapped-in journal set aside, is as it was.
  test::Snapshot other_now = test::take_snapshot(other.path());
  other_now.erase("KELDORAN.JNL");
  EXPECT_TRUE(other_now == untouched);
}

}  // namespace
}  // namespace keldoran::prop
