// The generator itself: the same seed gives the same base, its description
// reads back to the same bytes, and a healthy base is what a real board
// holds (checked here without the program).
#include "tests/gen/gen.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/header.h"
#include "tools/base_text/base_text.h"

namespace keldoran::gen {
namespace {

TEST(Generator, SameSeedSameBase) {
  Options o;
  o.records = 500;
  o.damage = 0.1;
  Base a = generate(o), b = generate(o);
  EXPECT_EQ(a.hdr, b.hdr);
  EXPECT_EQ(a.txt, b.txt);
  EXPECT_EQ(a.users, b.users);
  EXPECT_EQ(a.enclosures, b.enclosures);
  o.seed = 2;
  EXPECT_NE(generate(o).hdr, a.hdr);
}

TEST(Generator, DescriptionReadsBackToTheSameBytes) {
  // Sizes run from 1 to 400 records and damage from 0 to 0.3. Seed 1 gives 38 records at 0.05;
  // seeds divisible by 4 or 7 give healthy bases.
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    Options o;
    o.seed = seed;
    o.records = 1 + static_cast<unsigned>(seed * 37 % 400);
    o.damage = seed % 4 == 0 ? 0 : 0.05 * static_cast<double>(seed % 7);
    Base b = generate(o);
    base_text::BaseFiles f = base_text::parse_base(describe(b));
    ASSERT_EQ(f.hdr, b.hdr) << "seed " << seed;
    ASSERT_EQ(f.txt, b.txt) << "seed " << seed;
    ASSERT_EQ(f.users, b.users) << "seed " << seed;
    std::vector<std::pair<std::string, std::string>> files;
    // Compared as a list, so the description must keep the order of the enclosures as well as
    // their names and contents.
    for (const auto& [name, content] : b.enclosures)
      files.push_back({std::string(kEnclosureDir) + "/" + name, content});
    ASSERT_EQ(f.files, files) << "seed " << seed;
  }
}

TEST(Generator, KindsByName) {
  uint32_t k = 0;
  EXPECT_TRUE(parse_kinds("numbers,cycle", &k));
  EXPECT_EQ(k, K_NUMBERS | K_CYCLE);
  EXPECT_TRUE(parse_kinds("all", &k));
  EXPECT_EQ(k, K_ALL);
  // One unknown name makes the whole list fail, even after a valid one.
  EXPECT_FALSE(parse_kinds("numbers,bogus", &k));
}

// What a real board holds, checked straight from the bytes.
void expect_healthy(const Base& b, unsigned records) {
  ASSERT_EQ(b.records(), records);
  EXPECT_TRUE(b.faults.empty());
  // Maps a message number to its record's position, counted from 0. The first pass fills it
  // completely, because links may point to records further on.
  std::map<unsigned, unsigned> phys_of;
  std::map<int, int> tdirs_per_board;
  std::set<std::string> files;
  for (const auto& f : b.enclosures) files.insert(f.first);
  unsigned last = 0;
  for (unsigned k = 0; k < records; ++k) {
    const uint8_t* r = b.hdr.data() + k * 128;
    unsigned n = get16(r, H_MNUM);
    // Starting from 0, this makes numbers nonzero and strictly rising. That leaves 0 free to mean
    // no link and gives each number one record.
    ASSERT_GT(n, last);
    ASSERT_LE(n, kHighestNumber);
    last = n;
    phys_of[n] = k;
    ASSERT_GE(r[H_BOARD], 1);
    ASSERT_LE(r[H_BOARD], 63);
    if (r[H_TOPIC] & TF_TDIR) ++tdirs_per_board[r[H_BOARD]];
    int nuls = 0;
    for (int i = H_NAMES; i <= H_NAMES_END; ++i) nuls += r[i] == 0;
    ASSERT_GE(nuls, 3);
    ASSERT_TRUE(r[H_MONTH] >= 1 && r[H_MONTH] <= 12 && r[H_DAY] >= 1 && r[H_DAY] <= 31 &&
                r[H_HOUR] <= 23 && r[H_MINUTE] <= 59 && r[H_SECOND] <= 59);
    // Holds in both directions: message 12 has the enclosure flag exactly when EM12 exists.
    EXPECT_EQ(files.count("EM" + std::to_string(n)) == 1, (r[H_STATUS] & HF_ENCLOSED) != 0);
  }
  for (const auto& [board, count] : tdirs_per_board) EXPECT_EQ(count, 1) << "board " << board;
  // Links answer each other.
  for (unsigned k = 0; k < records; ++k) {
    const uint8_t* r = b.hdr.data() + k * 128;
    unsigned n = get16(r, H_MNUM);
    if (unsigned f = get16(r, H_FLINK)) {
      // Must stop here on an unknown number, since operator[] below would add it with position 0
      // and compare against the first record. If message 5 has flink 9, message 9 must have blink
      // 5.
      ASSERT_TRUE(phys_of.count(f));
      EXPECT_EQ(get16(b.hdr.data() + phys_of[f] * 128, H_BLINK), n);
    }
    if (unsigned f = get16(r, H_TFLINK)) {
      ASSERT_TRUE(phys_of.count(f));
      EXPECT_EQ(get16(b.hdr.data() + phys_of[f] * 128, H_TBLINK), n);
    }
    if (unsigned w = get16(r, H_WFLINK)) {
      ASSERT_TRUE(phys_of.count(w));
      // Each waiting link leads to a higher number, so a chain cannot loop.
      EXPECT_GT(w, n);
    }
  }
}

TEST(Generator, HealthyBasesHoldWhatABoardHolds) {
  expect_healthy(generate({1, 1, 0, K_ALL, 0.05}), 1);
  expect_healthy(generate({7, 300, 0, K_ALL, 0.05}), 300);
  // Close to the limit of 16-bit numbers: 65534 distinct nonzero values leave just one unused.
  expect_healthy(generate({9, 65534, 0, K_ALL, 0.05}), 65534);
}

TEST(Generator, DamageIsLoggedWithTheKindsAsked) {
  Options o;
  o.records = 2000;
  o.damage = 0.05;
  o.kinds = K_WAITING | K_ENCLOSURE;
  Base b = generate(o);
  // Without a fault the loops below would pass having checked nothing.
  ASSERT_FALSE(b.faults.empty());
  for (const Fault& f : b.faults) EXPECT_TRUE(f.kind & o.kinds) << f.what;
  for (const Fault& f : b.faults)
    if (f.phys) {
      // Faults whose phys is 0 are passed over; one that names a record must have that record in
      // reach.
      EXPECT_TRUE(b.reach.count(f.phys));
    }
}

}  // namespace
}  // namespace keldoran::gen
