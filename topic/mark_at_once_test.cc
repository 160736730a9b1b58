#include "topic/mark_at_once.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/memory_run.h"
#include "topic/links.h"

namespace keldoran {
namespace {

using test::MemoryRun;

// Record p carries message number 3p + 7, so that a walk taking a physical
// number for a message number, or the other way round, goes astray.
uint16_t num(int p) { return static_cast<uint16_t>(3 * p + 7); }
// A message number no record carries.
constexpr uint16_t kNobody = 60000;

// A small base: how many records, and each record's successor entry.
struct Base {
  int records;
  // (p, q): record p's chain goes on to the message of record q; q 0: to
  // message 0, the chain's end; q -1: to a message no record carries.
  std::vector<std::pair<int, int>> links;
  // Records whose chains are marked before the starts are (0: none).
  std::vector<int> marked_before;
  // The starts, as records (0: a start of 0; -1: a message no record
  // carries).
  std::vector<int> starts;
};

uint16_t message_of(int q) { return q == 0 ? 0 : q < 0 ? kNobody : num(q); }

void lay_out(MemoryRun& m, const Base& b) {
  WorkingIndex& x = m.r().idx;
  for (int p = 1; p <= b.records; ++p) {
    x.trans(static_cast<uint16_t>(p)) = num(p);
    x.msgnums[num(p)] = static_cast<uint16_t>(p);
    x.msg_bd[p] = 1;
  }
  for (auto [p, q] : b.links) x.tblink(static_cast<uint16_t>(p)) = message_of(q);
  for (int p : b.marked_before) mark_topic(m.r(), num(p));
}

std::vector<uint16_t> starts_of(const Base& b) {
  std::vector<uint16_t> s;
  for (int q : b.starts) s.push_back(message_of(q));
  return s;
}

std::vector<uint8_t> marks_of(MemoryRun& m, const Base& b) {
  const uint8_t* bd = m.r().idx.msg_bd.get();
  return std::vector<uint8_t>(bd, bd + b.records + 1);
}

// The chains marked at once, against the same chains marked one after
// another by mark_topic: at once only when that gives the same marks and
// step count; otherwise nothing changed, and the walks one after another,
// as the caller takes them then, give the same marks, count and reports.
// Returns whether the chains were marked at once.
bool marks_as_in_turn(const Base& b, const std::string& what) {
  std::vector<uint8_t> blank(static_cast<size_t>(b.records) * kHeaderSize);
  MemoryRun at_once(blank), in_turn(blank);
  lay_out(at_once, b);
  lay_out(in_turn, b);
  std::vector<uint16_t> starts = starts_of(b);

  std::vector<uint8_t> marks_before = marks_of(at_once, b);
  uint64_t steps_before = at_once.r().walks.steps;
  std::string text_before = at_once.text();
  bool done = mark_topics(at_once.r(), starts.data(), static_cast<int>(starts.size()));
  EXPECT_EQ(at_once.text(), text_before) << what << ": a report line";
  if (!done) {
    EXPECT_EQ(marks_of(at_once, b), marks_before) << what << ": marks not taken back";
    EXPECT_EQ(at_once.r().walks.steps, steps_before) << what << ": steps counted";
    for (uint16_t s : starts) mark_topic(at_once.r(), s);
  }
  for (uint16_t s : starts) mark_topic(in_turn.r(), s);

  EXPECT_EQ(marks_of(at_once, b), marks_of(in_turn, b)) << what;
  EXPECT_EQ(at_once.r().walks.steps, in_turn.r().walks.steps) << what;
  EXPECT_EQ(at_once.text(), in_turn.text()) << what;
  EXPECT_EQ(at_once.r().fixed, in_turn.r().fixed) << what;
  return done;
}

// Chains 1-2-3, 4-5, 6 and 7-8-9-10, laid out as links.
std::vector<std::pair<int, int>> four_chains() {
  return {{1, 2}, {2, 3}, {4, 5}, {7, 8}, {8, 9}, {9, 10}};
}

TEST(MarkAtOnce, GivesWhatTheWalksOneAfterAnotherGive) {
  auto with = [](std::vector<std::pair<int, int>> links, std::vector<std::pair<int, int>> more) {
    links.insert(links.end(), more.begin(), more.end());
    return links;
  };
  struct {
    const char* what;
    Base base;
    bool at_once;
  } rows[] = {
      {"a single chain", {10, four_chains(), {}, {1}}, true},
      {"chains side by side", {10, four_chains(), {}, {1, 4, 6, 7}}, true},
      {"empty starts between", {10, four_chains(), {}, {0, 1, 0, 0, 4, 6, 0, 7, 0}}, true},
      {"a start no record carries", {10, four_chains(), {}, {1, -1, 4}}, true},
      {"a chain through a message no record carries",
       {10, with(four_chains(), {{3, -1}, {5, 0}}), {}, {1, 4}},
       true},
      {"a chain merging into one listed before it",
       {10, with(four_chains(), {{5, 2}}), {}, {1, 4, 7}},
       false},
      {"a chain merging into one listed after it",
       {10, with(four_chains(), {{3, 9}}), {}, {1, 4, 7}},
       false},
      {"a chain meeting one marked before",
       {10, with(four_chains(), {{5, 9}}), {7}, {1, 4, 6}},
       false},
      {"a start marked before", {10, four_chains(), {6}, {1, 6, 7}}, false},
      {"a loop to the chain's start", {10, with(four_chains(), {{10, 7}}), {}, {1, 4, 7}}, false},
      {"a loop onto itself", {10, with(four_chains(), {{6, 6}}), {}, {1, 6, 4}}, false},
      {"a loop closed once other chains have ended",
       {10, with(four_chains(), {{10, 8}}), {}, {6, 4, 1, 7}},
       false},
      {"a chain listed twice", {10, four_chains(), {}, {1, 4, 1}}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(marks_as_in_turn(row.base, row.what), row.at_once) << row.what;
}

// More chains than walks go at once, of lengths that end them at different
// rounds, so that lanes take new chains and fall idle in every order; and
// a chain that closes a loop, or merges into another, late in the walks,
// when only a few are left under way, or early, when all are.
TEST(MarkAtOnce, ManyChainsOfManyLengths) {
  for (int chains : {2, 7, 8, 9, 17, 33, 64}) {
    for (int merge : {-1, 0, 1, chains - 1}) {
      Base b{0, {}, {}, {}};
      std::vector<int> first, last;
      for (int c = 0; c < chains; ++c) {
        int length = 1 + (c * 7) % 23 + (c == chains - 1 ? 40 : 0);
        first.push_back(b.records + 1);
        for (int k = 1; k < length; ++k) b.links.emplace_back(b.records + k, b.records + k + 1);
        b.records += length;
        last.push_back(b.records);
        b.starts.push_back(first.back());
      }
      if (merge >= 0) {
        // The last message of chain `merge` leads into the longest chain,
        // or back to its own first message when it is that chain.
        int to = merge == chains - 1 ? first[merge] : first[chains - 1] + 30;
        b.links.emplace_back(last[merge], to);
      }
      std::string what = std::to_string(chains) + " chains, merge " + std::to_string(merge);
      EXPECT_EQ(marks_as_in_turn(b, what), merge < 0) << what;
    }
  }
}

// Bases of random chains, most of them sound, some with links that merge
// chains, close loops or lead nowhere, and some with chains marked first
// or listed twice: whatever is marked at once is what the walks one after
// another mark, and a sound base is always marked at once.
TEST(MarkAtOnce, RandomBasesAgreeWithTheWalksInTurn) {
  std::mt19937 rng(20);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int taken_back = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Base b{1 + below(300), {}, {}, {}};
    std::vector<int> order(static_cast<size_t>(b.records));
    for (int p = 1; p <= b.records; ++p) order[p - 1] = p;
    std::shuffle(order.begin(), order.end(), rng);
    // Cut into chains of 1 to 40 records.
    std::vector<int> heads;
    for (size_t i = 0; i < order.size();) {
      size_t length = std::min(order.size() - i, static_cast<size_t>(1 + below(40)));
      heads.push_back(order[i]);
      for (size_t k = 1; k < length; ++k) b.links.emplace_back(order[i + k - 1], order[i + k]);
      if (below(8) == 0) b.links.emplace_back(order[i + length - 1], -1);
      i += length;
    }
    const bool sound = trial % 2 == 0;
    if (!sound) {
      switch (below(4)) {
        case 0:  // a link to any record: a merge or a loop
          b.links.emplace_back(order[static_cast<size_t>(below(b.records))], 1 + below(b.records));
          break;
        case 1:
          b.marked_before.push_back(1 + below(b.records));
          break;
        case 2:
          heads.push_back(heads[static_cast<size_t>(below(static_cast<int>(heads.size())))]);
          break;
        default:
          heads.push_back(1 + below(b.records));  // perhaps in the middle of a chain
      }
    }
    std::shuffle(heads.begin(), heads.end(), rng);
    if (heads.size() > kChainsAtOnce) heads.resize(kChainsAtOnce);
    if (below(4) == 0) heads.insert(heads.begin() + below(static_cast<int>(heads.size()) + 1), 0);
    if (heads.size() > kChainsAtOnce) heads.pop_back();
    b.starts = heads;
    std::string what = "trial " + std::to_string(trial);
    bool done = marks_as_in_turn(b, what);
    if (sound) {
      EXPECT_TRUE(done) << what;
    }
    taken_back += !done;
  }
  EXPECT_GT(taken_back, 100);  // the taking back is tried as often
}

}  // namespace
}  // namespace keldoran
