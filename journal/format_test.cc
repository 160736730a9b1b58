/*
 * Checks the codec's byte order and hash against fixed values and a plain loop, then checks the
 * journal format by building journals in memory and parsing them back. sample() supplies the
 * contents, journal_of() encodes them and stamps the marks asked for, and parse() must then name
 * the right state. The round trip also compares fields of the contents, while the damage test cuts
 * or alters the encoded bytes and looks at the state alone.
 */
#include "journal/format.h"

#include <gtest/gtest.h>

#include "journal/codec.h"

namespace keldoran::journal {
namespace {

TEST(JournalCodec, FieldsAreLittleEndianWhateverTheMachine) {
  std::vector<uint8_t> b;
  put32(b, 0x04030201u);
  put64(b, 0x0C0B0A0908070605ull);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(get32(b.data()), 0x04030201u);
  EXPECT_EQ(get64(b.data() + 4), 0x0C0B0A0908070605ull);
  // The published FNV-1a values.
  EXPECT_EQ(hash_of(nullptr, 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash_of(reinterpret_cast<const uint8_t*>("a"), 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(hash_of(reinterpret_cast<const uint8_t*>("foobar"), 6), 0x85944171f73967e8ull);
  // Longer inputs, whole and fed in pieces of every size, against the
  // definition: one byte at a time.
  std::vector<uint8_t> bytes(100);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 37 + 11);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    uint64_t want = Hash::kBasis;
    for (size_t k = 0; k < n; ++k) want = (want ^ bytes[k]) * 1099511628211ull;
    EXPECT_EQ(hash_of(bytes.data(), n), want) << n;
    Hash pieces;
    // The piece length runs 1, 2, up to 11 and then starts again at 1, so pieces begin at many
    // different offsets; the last is cut to what is left of n. For n = 5 the pieces are 1, 2 and 2
    // bytes.
    for (size_t k = 0, step = 1; k < n; k += step, step = step % 11 + 1)
      pieces.add(bytes.data() + k, std::min(step, n - k));
    EXPECT_EQ(pieces.value(), want) << n;
  }
}

// A journal of two files, three ranges and a deletion.
Contents sample() {
  Contents c;
  c.files.push_back({{3, 77}, 256, 0x1111, 0, "/base/MSGHDR.BBS"});
  c.files.push_back({{3, 78}, 9216, 0x2222, 0, "/base/MSG.BBS"});
  c.moves.push_back({"/base/enc/EM7", ""});
  c.moves.push_back({"/base/enc/EM9", "/base/enc/.keldoran-undo.1/EM9"});
  // Ranges are listed by file and then by offset, the order the format asks for, and each has as
  // many old bytes as new ones because the record holds a single length for both.
  c.ranges.push_back({0, 10, {1, 2}, {3, 4}});
  c.ranges.push_back({0, 140, {5}, {6}});
  c.ranges.push_back({1, 3072, std::vector<uint8_t>(100, 'o'), std::vector<uint8_t>(100, 'n')});
  return c;
}

std::vector<uint8_t> journal_of(const Contents& c, bool complete, bool committed) {
  std::vector<uint8_t> j = encode_head(c);
  for (const Range& r : c.ranges) {
    std::vector<uint8_t> b = encode_range(r);
    j.insert(j.end(), b.begin(), b.end());
  }
  // The closing record carries the hash of everything before it, so that hash is taken before the
  // record is appended.
  std::vector<uint8_t> end =
      encode_end(static_cast<uint32_t>(c.ranges.size()), journal_hash(j.data(), j.size()));
  j.insert(j.end(), end.begin(), end.end());
  // Taken again now that the closing record is in, since a mark holds the hash of the whole
  // journal. The hash leaves out the marks, so stamping one does not change the value the other
  // needs.
  uint64_t body = journal_hash(j.data(), j.size());
  auto mark = [&](const char* tag, size_t at) {
    std::vector<uint8_t> m = encode_mark(tag, body);
    // Overwrites the zeros encode_head left for the mark, so the journal keeps its length and no
    // offset moves.
    std::copy(m.begin(), m.end(), j.begin() + static_cast<long>(at));
  };
  if (complete) mark(kComplete, kCompleteAt);
  if (committed) mark(kCommitted, kCommittedAt);
  return j;
}

TEST(JournalFormat, ReadsBackWhatWasWrittenInEachState) {
  Contents c = sample();
  struct {
    bool complete, committed;
    Parsed::State state;
  } rows[] = {
      {false, false, Parsed::kIncomplete},
      {true, false, Parsed::kComplete},
      {true, true, Parsed::kCommitted},
      {false, true, Parsed::kDamaged},  // committed without complete: not ours
  };
  for (const auto& row : rows) {
    Parsed p = parse(journal_of(c, row.complete, row.committed));
    EXPECT_EQ(p.state, row.state);
    if (p.state == Parsed::kIncomplete || p.state == Parsed::kDamaged) continue;
    ASSERT_EQ(p.contents.files.size(), 2u);
    EXPECT_EQ(p.contents.files[1].path, "/base/MSG.BBS");
    EXPECT_EQ(p.contents.files[1].id, (FileId{3, 78}));
    EXPECT_EQ(p.contents.files[1].length, 9216u);
    EXPECT_EQ(p.contents.files[0].hash_before, 0x1111u);
    ASSERT_EQ(p.contents.moves.size(), 2u);
    EXPECT_EQ(p.contents.moves[1].to, "/base/enc/.keldoran-undo.1/EM9");
    ASSERT_EQ(p.contents.ranges.size(), 3u);
    EXPECT_EQ(p.contents.ranges[2].off, 3072u);
    EXPECT_EQ(p.contents.ranges[2].old_bytes, std::vector<uint8_t>(100, 'o'));
    EXPECT_EQ(p.contents.ranges[1].new_bytes, std::vector<uint8_t>{6});
  }
}

// A journal on disk is either never marked complete, so nothing of it was
// applied, or checks out to the byte: cut at any length or with any byte
// changed, a complete one is never taken for a sound one.
TEST(JournalFormat, ACutOrChangedJournalIsNeverApplied) {
  Contents c = sample();
  for (bool committed : {false, true}) {
    std::vector<uint8_t> whole = journal_of(c, true, committed);
    for (size_t len = 0; len < whole.size(); ++len) {
      Parsed p = parse(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(len)));
      // From 48 bytes on, the complete mark at 16 to 31 is present, so a missing tail counts as
      // damage; at 47 the journal still reads as incomplete.
      EXPECT_TRUE(p.state == (len < kBodyAt ? Parsed::kIncomplete : Parsed::kDamaged))
          << "cut at " << len;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
      std::vector<uint8_t> j = whole;
      // Flipping one bit guarantees a different byte, even in the zeros of an unset committed
      // mark, which must then read as damaged rather than as uncommitted.
      j[at] ^= 0x20;
      Parsed p = parse(j);
      bool in_magic = at < 8;
      EXPECT_EQ(p.state, in_magic ? Parsed::kIncomplete : Parsed::kDamaged) << "byte " << at;
    }
  }
  // Never marked: whatever is cut, it is left alone as never applied.
  std::vector<uint8_t> unmarked = journal_of(c, false, false);
  for (size_t len = 0; len <= unmarked.size(); len += 7)
    EXPECT_EQ(
        parse(std::vector<uint8_t>(unmarked.begin(), unmarked.begin() + static_cast<long>(std::min(
                                                                            len, unmarked.size()))))
            .state,
        Parsed::kIncomplete);
}

}  // namespace
}  // namespace keldoran::journal
