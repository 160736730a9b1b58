#include "patch/tdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

using test::MemoryRun;

TEST(Tdir, HexDigitValues) {
  struct {
    uint8_t c, v;
  } rows[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 42}, {'f', 47}, {0, 201}};
  for (const auto& row : rows) EXPECT_EQ(hex(row.c), row.v) << row.c;
}

// One directory header (record 1) whose block is at text offset 3072.
MemoryRun one_directory(std::vector<uint8_t> block) {
  std::vector<uint8_t> hdr(kHeaderSize);
  put16(hdr.data(), H_MNUM, 40);
  put32le(hdr.data() + H_TEXT_POS, 3072);
  std::vector<uint8_t> txt(3072 + block.size(), 'x');
  if (!block.empty()) std::memcpy(txt.data() + 3072, block.data(), block.size());
  return MemoryRun(hdr, txt);
}

std::vector<uint8_t> valid_block() {
  std::vector<uint8_t> b(kTdirSize, ' ');
  std::memcpy(b.data(), "TDIR\r", 5);
  for (int k = 0; k < 64; ++k) std::memcpy(b.data() + k * 48 + 25, "0000", 4);
  return b;
}

TEST(Tdir, EntryStartsDecodeAsTheyAreWritten) {
  std::vector<uint8_t> b = valid_block();
  std::memcpy(b.data() + 48 + 25, "00A0", 4);
  std::memcpy(b.data() + 96 + 25, "00a0", 4);
  MemoryRun m = one_directory(b);
  ASSERT_EQ(get_tdir(m.r(), 1), 40);
  EXPECT_EQ(entry_start(m.r(), 1, 0), 0);
  EXPECT_EQ(entry_start(m.r(), 1, 1), 160);
  EXPECT_EQ(entry_start(m.r(), 1, 2), 672);
  set_entry_start(m.r(), 1, 3, 0xBEEF);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.r().tdirs.tdir) + 3 * 48 + 25, 4), "BEEF");
}

TEST(Tdir, ValidBlocks) {
  struct {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    int valid;
  } rows[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 1},
      {"a single 0 byte", [](std::vector<uint8_t>& b) { b[2000] = 0; }, 0},
      {"0 in the last byte", [](std::vector<uint8_t>& b) { b[3071] = 0; }, 0},
      {"no signature", [](std::vector<uint8_t>& b) { b[4] = '\n'; }, 0},
      {"short", [](std::vector<uint8_t>& b) { b.resize(3000); }, 0},
      {"anything after the signature", [](std::vector<uint8_t>& b) { b[5] = 0xFF; }, 1},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> b = valid_block();
    row.damage(b);
    MemoryRun m = one_directory(b);
    EXPECT_EQ(is_tdir(m.r(), 1), row.valid) << row.what;
  }
}

TEST(Tdir, CacheAnswersWithoutTouchingEitherFile) {
  MemoryRun m = one_directory(valid_block());
  ASSERT_EQ(get_tdir(m.r(), 1), 40);
  int hdr_reads = m.fs.reads_of[m.kHdr], txt_reads = m.fs.reads_of[m.kTxt];
  EXPECT_EQ(get_tdir(m.r(), 1), 40);
  EXPECT_EQ(look_up_tdir(m.r(), 1, 0), 0);  // "0000" entries list number 0
  EXPECT_EQ(look_up_tdir(m.r(), 1, 7), 40);
  EXPECT_EQ(m.fs.reads_of[m.kHdr], hdr_reads);
  EXPECT_EQ(m.fs.reads_of[m.kTxt], txt_reads);
}

// A block is the directory's only when it was read whole: the zeros that
// stand for what was not read must never be searched and written back.
TEST(Tdir, OnlyAWholeBlockIsKeptAsTheDirectory) {
  {
    SCOPED_TRACE("a read that fails part way loads nothing");
    MemoryRun m = one_directory(valid_block());
    m.fs.plan.short_reads_of.insert(m.kTxt);
    EXPECT_EQ(get_tdir(m.r(), 1), 0);
    EXPECT_EQ(m.r().tdirs.curtdir, 0);
    EXPECT_EQ(look_up_tdir(m.r(), 1, 7), 0);
    EXPECT_EQ(m.r().tdirs.curtdir, 0);
    EXPECT_GT(m.r().txtfile.read_errors(), 0);
  }
  {
    SCOPED_TRACE("a block the text file ends in is zero-filled, not kept");
    std::vector<uint8_t> b = valid_block();
    b.resize(3000);
    MemoryRun m = one_directory(b);
    EXPECT_EQ(get_tdir(m.r(), 1), 40);
    EXPECT_EQ(m.r().tdirs.tdir[3000], 0);
    EXPECT_EQ(m.r().tdirs.curtdir, 0);
    EXPECT_EQ(m.r().txtfile.read_errors(), 0);
  }
  {
    SCOPED_TRACE("a whole block is kept");
    MemoryRun m = one_directory(valid_block());
    EXPECT_EQ(get_tdir(m.r(), 1), 40);
    EXPECT_EQ(m.r().tdirs.curtdir, 1);
  }
}

TEST(Tdir, LoadingKeepsTheHeaderStreamPosition) {
  MemoryRun m = one_directory(valid_block());
  m.r().infile.seek(77);
  get_tdir(m.r(), 1);
  EXPECT_EQ(m.r().infile.tell(), 77u);
}

TEST(Tdir, PutWritesOnlyInFixMode) {
  MemoryRun m = one_directory(valid_block());
  get_tdir(m.r(), 1);
  m.r().tdirs.tdir[100] = 'Q';
  EXPECT_TRUE(put_tdir(m.r(), 1));
  EXPECT_EQ(m.fs.writes_of[m.kTxt], 0);
  m.r().fixup = 1;
  EXPECT_TRUE(put_tdir(m.r(), 1));
  EXPECT_EQ(m.txt()[3072 + 100], 'Q');
  EXPECT_EQ(m.txt()[3071], 'x');
  m.fs.plan.fail_writes_of.insert(m.kTxt);
  EXPECT_FALSE(put_tdir(m.r(), 1));
  EXPECT_EQ(m.r().unwritten, 1);
}

// The chain starts kept for look-ups follow what put_tdir writes: a chain
// entered into a directory is found listed there, one cleared is not.
TEST(Tdir, ALookUpSeesWhatWasWritten) {
  MemoryRun m = one_directory(valid_block());
  keldoran::Run& r = m.r();
  r.fixup = 1;
  EXPECT_EQ(look_up_tdir(r, 1, 300), 40);  // not listed; the starts are kept
  ASSERT_EQ(get_tdir(r, 1), 40);
  set_entry_start(r, 1, 5, 300);
  ASSERT_TRUE(put_tdir(r, 1));
  EXPECT_EQ(look_up_tdir(r, 1, 300), 0);
  set_entry_start(r, 1, 5, 0);
  ASSERT_TRUE(put_tdir(r, 1));
  EXPECT_EQ(look_up_tdir(r, 1, 300), 40);
}

// A look-up or an addition in another directory loads that one's block
// over the buffer: the entries of the first are then neither read, nor
// changed, nor written back over it until its block is loaded again; the
// run stops instead of working on another directory's entries.
TEST(TdirDeathTest, OnlyTheBlockHeldIsWorkedOn) {
  std::vector<uint8_t> hdr(2 * kHeaderSize);
  std::vector<uint8_t> txt;
  for (uint16_t P : {1, 2}) {
    uint8_t* h = hdr.data() + record_offset(P);
    put16(h, H_MNUM, static_cast<uint16_t>(40 + P));
    put32le(h + H_TEXT_POS, static_cast<uint32_t>(txt.size()));
    std::vector<uint8_t> b = valid_block();
    txt.insert(txt.end(), b.begin(), b.end());
  }
  MemoryRun m(hdr, txt);
  keldoran::Run& r = m.r();
  r.fixup = 1;
  ASSERT_EQ(get_tdir(r, 1), 41);
  EXPECT_EQ(entry_start(r, 1, 0), 0);
  ASSERT_EQ(get_tdir(r, 2), 42);  // as a look-up in directory 2 would
  const char kNotHeld[] = "the block of directory 1 used while not the one loaded";
  EXPECT_DEATH(entry_start(r, 1, 0), kNotHeld);
  EXPECT_DEATH(set_entry_start(r, 1, 0, 7), kNotHeld);
  EXPECT_DEATH(put_tdir(r, 1), kNotHeld);
  ASSERT_EQ(get_tdir(r, 1), 41);
  set_entry_start(r, 1, 0, 7);
  EXPECT_TRUE(put_tdir(r, 1));
  EXPECT_EQ(std::string(m.txt().begin() + E_START, m.txt().begin() + E_START + 4), "0007");
}

// Directories whose numbers share a slot of the kept starts are all kept:
// once each has been loaded, look-ups among them read neither file, and a
// write to one leaves the others' starts as they were.
TEST(Tdir, DirectoriesSharingASlotAreAllKept) {
  // Records 1, 257 and 513 are directories (256 slots) with blocks of
  // their own; each lists its number as the start of entry 0.
  const uint16_t dirs[] = {1, 257, 513};
  std::vector<uint8_t> hdr(513 * kHeaderSize);
  std::vector<uint8_t> txt;
  for (uint16_t P : dirs) {
    uint8_t* h = hdr.data() + record_offset(P);
    put16(h, H_MNUM, P);
    put32le(h + H_TEXT_POS, static_cast<uint32_t>(txt.size()));
    std::vector<uint8_t> b = valid_block();
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", P);
    std::memcpy(b.data() + E_START, digits, 4);
    txt.insert(txt.end(), b.begin(), b.end());
  }
  MemoryRun m(hdr, txt);
  keldoran::Run& r = m.r();
  for (uint16_t P : dirs) EXPECT_EQ(look_up_tdir(r, P, 7), P);
  int hdr_reads = m.fs.reads_of[m.kHdr], txt_reads = m.fs.reads_of[m.kTxt];
  for (int round = 0; round < 2; ++round)
    for (uint16_t P : dirs) {
      EXPECT_EQ(look_up_tdir(r, P, P), 0) << P;
      EXPECT_EQ(look_up_tdir(r, P, 7), P) << P;
    }
  EXPECT_EQ(m.fs.reads_of[m.kHdr], hdr_reads);
  EXPECT_EQ(m.fs.reads_of[m.kTxt], txt_reads);

  r.fixup = 1;
  ASSERT_EQ(get_tdir(r, 257), 257);
  set_entry_start(r, 257, 3, 7);
  ASSERT_TRUE(put_tdir(r, 257));
  EXPECT_EQ(look_up_tdir(r, 257, 7), 0);
  EXPECT_EQ(look_up_tdir(r, 1, 7), 1);
  EXPECT_EQ(look_up_tdir(r, 513, 7), 513);
}

}  // namespace
}  // namespace keldoran
