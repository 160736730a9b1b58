#include "journal/format.h"

#include <gtest/gtest.h>

#include "journal/codec.h"
#include "journal/recover.h"
#include "tests/harness/mem_fs.h"

namespace keldoran::journal {
namespace {

TEST(JournalCodec, FieldsAreLittleEndianWhateverTheMachine) {
  std::vector<uint8_t> b;
  put32(b, 0x04030201u);
  put64(b, 0x0C0B0A0908070605ull);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(get32(b.data()), 0x04030201u);
  EXPECT_EQ(get64(b.data() + 4), 0x0C0B0A0908070605ull);
  // The published values: XXH3-64 of nothing, FNV-1a (version 1).
  EXPECT_EQ(checksum(nullptr, 0), 0x2D06800538D394C2ull);
  EXPECT_EQ(hash_of(nullptr, 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash_of(reinterpret_cast<const uint8_t*>("foobar"), 6), 0x85944171f73967e8ull);
  // Fed in pieces of every size, a checksum is the checksum of the whole.
  std::vector<uint8_t> bytes(300);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 37 + 11);
  for (size_t n = 0; n <= bytes.size(); n += 7) {
    Checksum pieces(512);
    for (size_t k = 0, step = 1; k < n; k += step, step = step % 11 + 1)
      pieces.add(bytes.data() + k, std::min(step, n - k));
    EXPECT_EQ(pieces.value(), checksum(bytes.data(), n, 512)) << n;
  }
}

// A journal of two files, three ranges and two moves.
Contents sample() {
  Contents c;
  c.files.push_back({{{3, 77}, 256, 1000, 1001}, "MSGHDR.BBS"});
  c.files.push_back({{{3, 78}, 9216, 2000, 2002}, "/elsewhere/MSG.BBS"});
  c.moves.push_back({"enc/EM7", ""});
  c.moves.push_back({"enc/EM9", "enc/.keldoran-undo.1/EM9"});
  c.ranges.push_back({0, 10, {1, 2}, {3, 4}});
  c.ranges.push_back({0, 140, {5}, {6}});
  c.ranges.push_back({1, 3072, std::vector<uint8_t>(100, 'o'), std::vector<uint8_t>(100, 'n')});
  return c;
}

TEST(JournalFormat, ReadsBackWhatWasWrittenInEachState) {
  Contents c = sample();
  c.flags = kFlagUndo;
  std::vector<FileStamp> after = {{{3, 77}, 256, 1500, 1501}, {{3, 78}, 9216, 2500, 2502}};
  struct {
    bool complete, committed;
    Parsed::State state;
  } rows[] = {
      {false, false, Parsed::kIncomplete},
      {true, false, Parsed::kComplete},
      {true, true, Parsed::kCommitted},
      {false, true, Parsed::kDamaged},  // committed, never complete: not ours
  };
  for (const auto& row : rows) {
    Parsed p = parse(encode_whole(c, row.complete, row.committed, after));
    EXPECT_EQ(p.state, row.state);
    EXPECT_EQ(p.version, 2u);
    if (p.state == Parsed::kIncomplete || p.state == Parsed::kDamaged) continue;
    EXPECT_EQ(p.contents.flags, kFlagUndo);
    ASSERT_EQ(p.contents.files.size(), 2u);
    EXPECT_EQ(p.contents.files[1].path, "/elsewhere/MSG.BBS");
    EXPECT_EQ(p.contents.files[1].before, (FileStamp{{3, 78}, 9216, 2000, 2002}));
    EXPECT_EQ(p.contents.moves, c.moves);
    ASSERT_EQ(p.contents.ranges.size(), 3u);
    EXPECT_EQ(p.contents.ranges[2].off, 3072u);
    EXPECT_EQ(p.contents.ranges[2].old_bytes, std::vector<uint8_t>(100, 'o'));
    EXPECT_EQ(p.contents.ranges[1].new_bytes, std::vector<uint8_t>{6});
    EXPECT_EQ(p.after, row.committed ? after : std::vector<FileStamp>{});
  }
}

// A journal is taken for one never marked complete only when its own head
// proves it: cut at any length, with any byte changed, or with a slot
// zeroed, a marked journal is damaged, never "not begun" nor applied with
// other contents; an unmarked one is never taken for a marked one.
TEST(JournalFormat, ACutOrChangedJournalIsNeverApplied) {
  const Contents c = sample();
  for (int marks = 0; marks <= 2; ++marks) {
    const std::vector<uint8_t> whole = encode_whole(c, marks >= 1, marks == 2);
    const Parsed::State state = marks == 0   ? Parsed::kIncomplete
                                : marks == 1 ? Parsed::kComplete
                                             : Parsed::kCommitted;
    ASSERT_EQ(parse(whole).state, state);
    for (size_t len = 0; len < whole.size(); ++len) {
      Parsed p = parse(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)));
      // Unmarked, a journal cut in its body is still one never applied.
      Parsed::State want = marks == 0 && len >= kBodyAt ? Parsed::kIncomplete : Parsed::kDamaged;
      ASSERT_EQ(p.state, want) << marks << " marks, cut at " << len;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
      std::vector<uint8_t> j = whole;
      j[at] ^= 0x20;
      Parsed p = parse(j);
      if (marks == 0 && at >= kBodyAt) {
        EXPECT_EQ(p.state, Parsed::kIncomplete) << "byte " << at;
      } else {
        EXPECT_EQ(p.state, Parsed::kDamaged) << marks << " marks, byte " << at;
      }
    }
    for (size_t slot : {kCompleteAt, kCommittedAt}) {
      std::vector<uint8_t> j = whole;
      std::fill(j.begin() + static_cast<long>(slot), j.begin() + static_cast<long>(slot + kSector),
                0);
      EXPECT_EQ(parse(j).state, Parsed::kDamaged) << marks << " marks, slot " << slot << " zeroed";
    }
    // A slot moved to the other's place does not check out there.
    std::vector<uint8_t> j = whole;
    std::copy(whole.begin() + kCompleteAt, whole.begin() + kCommittedAt, j.begin() + kCommittedAt);
    if (marks != 0) {
      EXPECT_EQ(parse(j).state, Parsed::kDamaged) << marks;
    }
  }
}

// Version 1, as earlier runs wrote it: FNV-1a, marks of zeros until set.
std::vector<uint8_t> journal_v1(const Contents& c, bool complete, bool committed) {
  std::vector<uint8_t> j = {'K', 'E', 'L', 'D', 'J', 'N', 'L', '\n'};
  put32(j, 1);
  put32(j, c.flags);
  j.resize(48, 0);
  put32(j, static_cast<uint32_t>(c.files.size()));
  put32(j, static_cast<uint32_t>(c.moves.size()));
  auto text = [&](const std::string& s) {
    put32(j, static_cast<uint32_t>(s.size()));
    j.insert(j.end(), s.begin(), s.end());
  };
  for (const FileEntry& f : c.files) {
    put64(j, f.before.id.dev);
    put64(j, f.before.id.ino);
    put64(j, f.before.size);
    put64(j, 0);
    put64(j, f.hash_after);
    text(f.path);
  }
  for (const Contents::Move& m : c.moves) {
    text(m.from);
    text(m.to);
  }
  put64(j, hash_of(j.data() + 48, j.size() - 48));
  auto journal_hash = [&] {
    Hash h;
    h.add(j.data() + 8, 8);
    h.add(j.data() + 48, j.size() - 48);
    return h.value();
  };
  for (const Range& r : c.ranges) {
    size_t start = j.size();
    put32(j, 1);
    put32(j, r.file);
    put64(j, r.off);
    put32(j, static_cast<uint32_t>(r.old_bytes.size()));
    j.insert(j.end(), r.old_bytes.begin(), r.old_bytes.end());
    j.insert(j.end(), r.new_bytes.begin(), r.new_bytes.end());
    put64(j, hash_of(j.data() + start, j.size() - start));
  }
  uint64_t before_end = journal_hash();
  put32(j, 2);
  put32(j, static_cast<uint32_t>(c.ranges.size()));
  put64(j, before_end);
  uint64_t body = journal_hash();
  auto mark = [&](const char* tag, size_t at) {
    std::copy(tag, tag + 8, j.begin() + static_cast<long>(at));
    for (int s = 0; s < 8; ++s) j[at + 8 + s] = static_cast<uint8_t>(body >> (8 * s));
  };
  if (complete) mark("COMPLETE", 16);
  if (committed) mark("COMMITTD", 32);
  return j;
}

// A journal an earlier run left is rolled back or finished as it always
// was; one whose marks are zeros cannot prove it was never applied, and is
// damaged, as is one cut or changed.
TEST(JournalFormat, AVersionOneJournalIsReadOrRefused) {
  Contents c = sample();
  c.files[1].hash_after = 0x2222;
  Parsed p = parse(journal_v1(c, true, false));
  EXPECT_EQ(p.state, Parsed::kComplete);
  EXPECT_EQ(p.version, 1u);
  ASSERT_EQ(p.contents.files.size(), 2u);
  EXPECT_EQ(p.contents.files[1].before.id, (FileId{3, 78}));
  EXPECT_EQ(p.contents.files[1].before.size, 9216u);
  EXPECT_EQ(p.contents.files[1].hash_after, 0x2222u);
  EXPECT_EQ(p.contents.ranges.size(), 3u);
  EXPECT_EQ(parse(journal_v1(c, true, true)).state, Parsed::kCommitted);
  EXPECT_EQ(parse(journal_v1(c, false, false)).state, Parsed::kDamaged);
  EXPECT_EQ(parse(journal_v1(c, false, true)).state, Parsed::kDamaged);
  std::vector<uint8_t> whole = journal_v1(c, true, false);
  for (size_t len = 0; len < whole.size(); ++len)
    ASSERT_EQ(
        parse(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len))).state,
        Parsed::kDamaged)
        << "cut at " << len;
  for (size_t at = 0; at < whole.size(); ++at) {
    std::vector<uint8_t> j = whole;
    j[at] ^= 0x20;
    ASSERT_EQ(parse(j).state, Parsed::kDamaged) << "byte " << at;
  }
}

// The recovery of what an earlier run left: a complete version 1 journal
// is rolled back, one whose marks are zeros is refused with nothing
// changed; and a committed journal of an undo that put kept files back
// leaves no empty hidden directory once finished.
TEST(JournalRecovery, WhatAnEarlierVersionLeftAndAHiddenDirectoryEmptied) {
  test::MemFileSystem fs;
  fs.files["MSGHDR.BBS"] = std::vector<uint8_t>(256, 'n');
  std::vector<Found> found = found_files(fs, {"MSGHDR.BBS"});
  ASSERT_EQ(found.size(), 1u);
  Contents c;
  c.files.push_back({{found[0].id, 256, 0, 0}, "MSGHDR.BBS"});
  c.ranges.push_back({0, 10, {'o', 'o'}, {'n', 'n'}});
  fs.files[kName] = journal_v1(c, false, false);
  Recovery refused = recover(fs, kName, found);
  EXPECT_EQ(refused.what, Recovery::kDamaged);
  EXPECT_EQ(fs.files["MSGHDR.BBS"], std::vector<uint8_t>(256, 'n'));
  fs.files[kName] = journal_v1(c, true, false);
  EXPECT_EQ(recover(fs, kName, found).what, Recovery::kRolledBack);
  EXPECT_EQ(fs.files["MSGHDR.BBS"][10], 'o');
  EXPECT_EQ(fs.files["MSGHDR.BBS"][11], 'o');
  EXPECT_FALSE(fs.exists(kName));

  // The undo's move made before the kill: the file is back, its hidden
  // directory empty.
  fs.dirs.insert("enc");
  fs.dirs.insert("enc/.keldoran-undo.1");
  fs.files["enc/EM5"] = {'x'};
  Contents undo;
  undo.files.push_back({{found[0].id, 256, 0, 0}, "MSGHDR.BBS"});
  undo.moves.push_back({"enc/.keldoran-undo.1/EM5", "enc/EM5"});
  fs.files[kName] = encode_whole(undo, true, true);
  EXPECT_EQ(recover(fs, kName, found).what, Recovery::kFinished);
  EXPECT_FALSE(fs.exists("enc/.keldoran-undo.1"));
  EXPECT_TRUE(fs.exists("enc/EM5"));
}

}  // namespace
}  // namespace keldoran::journal
