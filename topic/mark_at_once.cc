#include "topic/mark_at_once.h"

#include <utility>

namespace keldoran {

namespace {

// The most walks under way together, each held in a register. More would
// keep more loads in flight but no longer fit in the registers (sixteen
// took longer than eight, and four longer still); a directory's chains,
// some thirty of about thirty messages each, keep eight busy most of the
// time.
constexpr int kLanes = 8;

// The walks go in rounds, each lane with a chain taking one step a round,
// so that a chain's steps are counted by the rounds it took, not at every
// step. What changes only when a chain ends is kept here, out of the
// registers of the steps.
struct Walks {
  const uint16_t* msgnums;
  const uint16_t* tblink;
  uint8_t* bd;
  const uint16_t* starts;
  int n;
  int next;  // chains from here on are still to begin
  int busy;  // lanes with a chain: lanes 0 to busy - 1 once gathered
  uint32_t round = 0;
  uint32_t at[kLanes] = {};            // the message each lane steps onto next
  int chain[kLanes];                   // the chain of each lane; -1: none
  uint32_t began[kLanes] = {};         // the round in which that chain began
  uint32_t steps[kChainsAtOnce] = {};  // messages each chain marked
  int failed = -1;                     // the lane that met a marked message

  Walks(Run& r, const uint16_t* s, int count)
      : msgnums(r.idx.msgnums),
        tblink(r.idx.msg_tblink.get()),
        bd(r.idx.msg_bd.get()),
        starts(s),
        n(count),
        next(count < kLanes ? count : kLanes),
        busy(next) {
    for (int l = 0; l < kLanes; ++l) {
      chain[l] = l < busy ? l : -1;
      if (l < busy) at[l] = starts[l];
    }
  }

  // Lane l's chain has ended before the lane stepped in this round: the
  // first message of the chain it takes next, or 0 when none is left, the
  // lane idle from now on.
  [[gnu::noinline]] uint16_t next_chain(int l) {
    steps[chain[l]] = round - began[l];
    if (next < n) {
      chain[l] = next;
      began[l] = round;
      return starts[next++];
    }
    chain[l] = -1;
    --busy;
    return 0;
  }

  // Moves the lanes that have a chain to the front, between rounds; the
  // others step onto message 0, as an idle lane does.
  void gather() {
    int to = 0;
    for (int l = 0; l < kLanes; ++l) {
      if (chain[l] < 0) continue;
      at[to] = at[l];
      chain[to] = chain[l];
      began[to] = began[l];
      ++to;
    }
    for (; to < kLanes; ++to) {
      at[to] = 0;
      chain[to] = -1;
    }
  }

  // Rounds of lanes 0 to K - 1, until no more than K / 2 of them have a
  // chain (none, for one lane). False when a lane met a marked message.
  template <int K>
  bool rounds() {
    return rounds_of<K>(std::make_index_sequence<K>{});
  }

  template <int K, size_t... L>
  bool rounds_of(std::index_sequence<L...>) {
    // Held in locals: else the compiler must take every store into msg_bd,
    // a byte table, as one that may change them, and load them again. Each
    // lane is named by a constant, so that each is a register of its own.
    const uint16_t* nums = msgnums;
    const uint16_t* next_of = tblink;
    uint8_t* marks = bd;
    uint32_t lane[K] = {at[L]...};
    // Lane l's step in this round, onto message M; false when M's record
    // is marked already.
    auto step = [&](uint32_t& M, int l) {
      for (;;) {
        uint32_t p = nums[M];
        if (p != 0) [[likely]] {
          uint8_t b = marks[p];
          if (b & BD_REACHED) [[unlikely]] {
            failed = l;
            return false;
          }
          marks[p] = static_cast<uint8_t>(b | BD_REACHED);
          M = next_of[p];
          return true;
        }
        // The chain ends here: at message 0, or one no record carries.
        if (chain[l] < 0) return true;  // idle
        M = next_chain(l);
      }
    };
    bool met_mark = false;
    while (busy > K / 2) {
      if (!(step(lane[L], L) && ...)) [[unlikely]] {
        met_mark = true;
        break;
      }
      ++round;
    }
    ((at[L] = lane[L]), ...);
    return !met_mark;
  }
};

}  // namespace

bool mark_topics(Run& r, const uint16_t* starts, int n) {
  // A chain ends at message 0 and at one no record carries: as no record
  // carries 0 (Pass 2 checks it), one test finds both.
  Walks w(r, starts, n);
  // As chains end and none is left to begin, the lanes with a chain are
  // gathered into half as many, so that no step is spent on idle ones.
  bool marked = w.rounds<8>() && (w.gather(), w.rounds<4>()) && (w.gather(), w.rounds<2>()) &&
                (w.gather(), w.rounds<1>());
  if (marked) {
    uint64_t total = 0;
    for (int c = 0; c < n; ++c) total += w.steps[c];
    r.walks.steps += total;
    return true;
  }
  // The chains under way: the lanes before the one that failed have
  // stepped in this round, the others not.
  for (int l = 0; l < kLanes; ++l)
    if (int c = w.chain[l]; c >= 0) w.steps[c] = w.round - w.began[l] + (l < w.failed ? 1 : 0);
  // Every message a chain marked was unmarked before: going along it again
  // as far, unmarking, leaves the marks as they were.
  const uint16_t* msgnums = w.msgnums;
  const uint16_t* tblink = w.tblink;
  uint8_t* bd = w.bd;
  for (int c = 0; c < w.next; ++c) {
    uint16_t M = starts[c];
    for (uint32_t k = w.steps[c]; k-- > 0; M = tblink[msgnums[M]]) bd[msgnums[M]] &= ~BD_REACHED;
  }
  return false;
}

}  // namespace keldoran
