/*
 * Builds a message base in memory from a seed, healthy at first and then damaged on purpose, and
 * can write it to a directory or describe it as text. One Builder does the work: it numbers the
 * records, shares them out over boards and topic chains, invents users, fills in the messages and
 * their links, and only then applies faults. Beside the raw record bytes it keeps index lists of
 * the healthy layout, which the faults read to find targets and to note which records a repair may
 * touch. The order of the steps matters, since links are copies of numbers that must already be
 * final. All random choices draw on the one generator in the Builder, so an extra draw anywhere
 * shifts everything after it.
 */
#include "tests/gen/gen.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "model/header.h"

namespace keldoran::gen {

namespace {

// A directory block is 64 entries of 48 bytes, 64 * 48 = 3072. A change to either size has to keep
// that product, as the entry loops count to 64 by hand.
constexpr int kBlock = 3072;
constexpr int kEntry = 48;
constexpr int kUser = 512;
// Byte offset in a user record of the 16-bit number of the first message waiting for that user; 0
// means none.
constexpr int kUserHead = 133;

// The place in this table is the bit number of the kind: kind_name and parse_kinds both pair entry
// b with 1u << b. A new name must therefore sit at the position of its bit.
const char* const kKindNames[kKindCount] = {
    "numbers",  "boards",   "false-tdir", "headers", "range", "dup-claim", "unanswered",
    "unlisted", "stranded", "tdir-entry", "waiting", "cycle", "enclosure"};

// splitmix64: the same numbers on every platform for a given seed.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it returns 0 without drawing, so an empty range does not advance
  // the state.
  unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
  // The top 53 bits, scaled by 2^-53, give a double in [0, 1). With p = 0 the test always fails
  // and with p = 1 it always holds, but a number is drawn either way.
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
  template <class T>
  void shuffle(std::vector<T>& v) {
    // Fisher-Yates from the back: place i - 1 is swapped with a place from 0 to i - 1, itself
    // included, so each element can also stay where it is.
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(static_cast<unsigned>(i))]);
  }
};

using Rec = std::array<uint8_t, kHeaderSize>;

// What a record belongs to in the healthy base, with -1 for nothing. The faults change the record
// bytes but leave the board and the chain indexes here as generated, so touch can still find the
// old neighbours of a record whose own fields are already broken. Only text_pos is set during
// damage.
struct Meta {
  int board = 0;       // as generated
  int block = -1;      // index of its topic directory block
  int chain = -1;      // topic chain
  int reply = -1;      // reply chain
  int user = -1;       // the user whose waiting chain holds it
  long text_pos = -1;  // forced text position (a false directory)
};

// Records are known here by their 0-based index k; the message number is a separate value read
// from the record with num, and what goes to the caller is the physical place k + 1. Mixing up the
// three is the easiest mistake to make in this struct.
struct Builder {
  Rng rng;
  Options o;
  std::vector<Rec> recs;
  std::vector<Meta> meta;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<int> block_board;                 // board of each block
  std::vector<int> board_tdir;                  // board -> record index, -1
  std::vector<std::vector<int>> board_members;  // board -> record indexes
  std::vector<std::vector<int>> chains;         // topic chains, record indexes
  std::vector<int> chain_entry;                 // entry slot of each chain
  std::vector<int> chain_board;
  std::vector<std::vector<int>> replies;  // reply chains
  std::vector<std::vector<int>> waiting;  // per user, record indexes
  std::vector<std::string> user_names;
  std::vector<std::array<uint8_t, kUser>> users;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<uint16_t> original_number;
  std::vector<int> by_number;  // original number -> record index, -1
  uint16_t highmsg = 0;
  Base out;

  // Reads the number as it stands in the record now, so after a number fault it differs from the
  // one by_number was built with.
  uint16_t num(int k) const { return get16(recs[k].data(), H_MNUM); }
  uint8_t* rec(int k) { return recs[k].data(); }

  // ---- the healthy base ----

  void numbers() {
    // Every record uses up one number, and the budget is what remains for gaps. As each gap is
    // taken off the budget, the last number is at most n + (kHighestNumber - n), so the numbers
    // rise strictly and stay within the limit.
    unsigned n = o.records;
    unsigned budget = kHighestNumber - n;
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k) {
      unsigned extra = 0;
      if (budget > 0 && rng.chance(0.25)) {
        // Up to three times the even share of what is left. With a budget of 1000 and 10 records
        // to go, share is 1000 / 10 * 3 + 1 = 301, so the gap is 0 to 301; the min keeps it from
        // overdrawing the budget.
        unsigned share = budget / (n - k) * 3 + 1;
        extra = rng.below(std::min(share, budget) + 1);
        budget -= extra;
      }
      v += 1 + extra;
      put16(rec(k), H_MNUM, static_cast<uint16_t>(v));
    }
    highmsg = static_cast<uint16_t>(v);
  }

  // Assigns the status byte outright, so it has to run before the reply and enclosure bits are
  // or-ed in for the same record. It leaves the board, the topic bits and the links alone, which
  // boards_and_topics has already set.
  void plain_fields(int k) {
    uint8_t* r = rec(k);
    r[H_MONTH] = static_cast<uint8_t>(1 + rng.below(12));
    r[H_DAY] = static_cast<uint8_t>(1 + rng.below(31));
    r[4] = static_cast<uint8_t>(rng.below(256));
    r[H_HOUR] = static_cast<uint8_t>(rng.below(24));
    r[H_MINUTE] = static_cast<uint8_t>(rng.below(60));
    r[H_SECOND] = static_cast<uint8_t>(rng.below(60));
    std::memset(r + 70, 'Z', 10);
    std::memset(r + 93, 'Z', 27);
    std::memset(r + 126, 'Z', 2);
    r[H_STATUS] = HF_LIVE;
  }

  void set_names(int k, const std::string& from, const std::string& to, const std::string& subj) {
    uint8_t* r = rec(k);
    // Adding the character '\0' really appends a NUL, where adding the literal "\0" would append
    // nothing. An area that is too long is cut at 62 bytes and can then lose its last NUL, so
    // callers keep the three strings short.
    std::string area = from + '\0' + to + '\0' + subj + '\0';
    if (area.size() > 62) area.resize(62);
    std::memset(r + H_NAMES, 0, 62);
    std::memcpy(r + H_NAMES, area.data(), area.size());
  }

  // Lays out each entry as 25 bytes of name, 4 of start number and 19 of tail, 48 in all. Entry 0
  // carries the directory's title; the other 63 start out free, marked by a name that begins with
  // /A.
  std::vector<uint8_t> empty_block() {
    std::vector<uint8_t> b(kBlock);
    for (int e = 0; e < 64; ++e) {
      uint8_t* p = b.data() + e * kEntry;
      char name[26];
      if (e == 0)
        std::snprintf(name, sizeof name, "%-25s", "TDIR\rDirectory");
      else
        std::snprintf(name, sizeof name, "/A%-23s", "");
      std::memcpy(p, name, 25);
      std::memcpy(p + 25, "0000", 4);
      std::memcpy(p + 29, "0000000000000000000", 19);
    }
    return b;
  }

  // Rewrites name and start and leaves the 19 tail bytes as they were. The name is padded or cut
  // to exactly 25 characters and the start is four upper-case hex digits, so 300 becomes 012C. The
  // buffer holds 25 + 4 characters and the NUL, which is not copied.
  void set_entry(int block, int slot, const std::string& name, uint16_t start) {
    uint8_t* p = blocks[block].data() + slot * kEntry;
    char buf[30];
    std::snprintf(buf, sizeof buf, "%-25.25s%04X", name.c_str(), start);
    std::memcpy(p, buf, 29);
  }
  void free_entry(int block, int slot) { set_entry(block, slot, "/A", 0); }

  // Picks the boards, gives the first o.directories of them a directory record with a block, and
  // spreads the other messages of such a board over topic chains. Members are collected in
  // ascending record order and the numbers rise with it, so within a chain each back link names a
  // lower number and each forward link a higher one. Messages on a board without a directory get
  // no topic links.
  void boards_and_topics() {
    unsigned n = o.records;
    unsigned nb = std::clamp(n / 16, 1u, 63u);
    std::vector<int> ids;
    for (int b = 1; b <= 63; ++b) ids.push_back(b);
    rng.shuffle(ids);
    ids.resize(nb);
    board_tdir.assign(64, -1);
    board_members.assign(64, {});
    for (unsigned k = 0; k < n; ++k) {
      // The first nb records go one to each chosen board, so no board is left empty as long as
      // there are records; the rest fall at random. With 100 records nb is 6, and records 0 to 5
      // open the six boards.
      int b = k < nb ? ids[k] : ids[rng.below(nb)];
      meta[k].board = b;
      rec(static_cast<int>(k))[H_BOARD] = static_cast<uint8_t>(b);
      board_members[b].push_back(static_cast<int>(k));
    }
    for (size_t i = 0; i < ids.size() && i < o.directories; ++i) {
      int b = ids[i];
      std::vector<int>& mem = board_members[b];
      if (mem.empty()) continue;
      // Any member may become the directory, so its number can be higher than those of messages in
      // its chains. fault_cycle makes use of that.
      int t = mem[rng.below(static_cast<unsigned>(mem.size()))];
      board_tdir[b] = t;
      meta[t].block = static_cast<int>(blocks.size());
      blocks.push_back(empty_block());
      block_board.push_back(b);
      rec(t)[H_TOPIC] = TF_TDIR;
      std::vector<int> others;
      for (int k : mem)
        if (k != t) others.push_back(k);
      if (others.empty()) continue;
      // At most 63 chains, as slot 0 of the block is the title, and no more chains than there are
      // messages to fill them.
      unsigned cmax = std::min<unsigned>(63, static_cast<unsigned>(others.size()));
      unsigned c = 1 + rng.below(cmax);
      std::vector<int> slots;
      for (int s = 1; s < 64; ++s) slots.push_back(s);
      rng.shuffle(slots);
      int first = static_cast<int>(chains.size());
      for (unsigned i = 0; i < c; ++i) {
        chains.push_back({});
        chain_entry.push_back(slots[i]);
        chain_board.push_back(b);
      }
      for (size_t i = 0; i < others.size(); ++i) {
        // The first c messages each open a chain of their own, which keeps every chain non-empty
        // and makes ch[0] below valid. With others {4, 9, 12} and c = 2, record 4 opens the first
        // chain, 9 the second, and 12 joins one of them.
        int ch = first + static_cast<int>(i < c ? i : rng.below(c));
        chains[ch].push_back(others[i]);
        meta[others[i]].chain = ch;
      }
      for (unsigned i = 0; i < c; ++i) {
        std::vector<int>& ch = chains[first + i];
        char name[32];
        std::snprintf(name, sizeof name, "Topic %d.%u", b, i + 1);
        set_entry(meta[t].block, chain_entry[first + i], name, num(ch[0]));
        for (size_t m = 0; m < ch.size(); ++m) {
          // The first message of a chain has the directory as its back link, later ones the
          // message before; the last one's forward link is 0. Together with the entry this closes
          // the chain: directory to first message and back.
          put16(rec(ch[m]), H_TBLINK, m == 0 ? num(t) : num(ch[m - 1]));
          put16(rec(ch[m]), H_TFLINK, m + 1 < ch.size() ? num(ch[m + 1]) : 0);
        }
      }
    }
  }

  // Makes one user per 25 records, between 1 and 300, plus the owner in place 0: 1000 records give
  // 41 users. The running number at the end of each name keeps the names apart.
  void make_users() {
    static const char* const kFirst[] = {"MARY", "JOHN", "Anna",  "PETER", "LUCIA",
                                         "OMAR", "wei",  "KARIN", "IGOR",  "NINA"};
    unsigned u = std::clamp(o.records / 25, 1u, 300u) + 1;
    for (unsigned i = 0; i < u; ++i) {
      std::string name;
      if (i == 0) {
        name = "Board Owner";
      } else {
        char buf[40];
        if (rng.below(16) == 0)
          std::snprintf(buf, sizeof buf, "J\xD6RG %u", i);  // a byte above 0x7F
        else
          std::snprintf(buf, sizeof buf, "%s %c %u", kFirst[rng.below(10)],
                        static_cast<char>('A' + rng.below(26)), i);
        name = buf;
      }
      user_names.push_back(name);
      std::array<uint8_t, kUser> r;
      // Letters fill the record first; then the name area is cleared and the head set to 0.
      // Without that last step the filler letters would read as a message number.
      for (int k = 0; k < kUser; ++k) r[k] = static_cast<uint8_t>('a' + k % 26);
      std::memset(r.data(), 0, 60);
      std::memcpy(r.data(), name.data(), name.size());
      put16(r.data(), kUserHead, 0);
      users.push_back(r);
    }
    waiting.assign(u, {});
  }

  // The addressee as a sender would type it: ASCII letters in any case.
  std::string as_typed(const std::string& name) {
    // Bytes above 0x7F keep their value, so the one non-ASCII name differs from the stored one in
    // its ASCII letters at most.
    std::string s = name;
    if (rng.chance(0.3))
      for (char& c : s)
        if (c >= 'A' && c <= 'Z' && rng.chance(0.5)) c = static_cast<char>(c - 'A' + 'a');
    return s;
  }

  // Goes through the records in ascending order, which is why each waiting chain and each reply
  // chain comes out with rising numbers. Directory records get names only and stay out of both
  // kinds of chain.
  void messages() {
    unsigned n = o.records;
    std::vector<int> open_tails;
    for (unsigned kk = 0; kk < n; ++kk) {
      int k = static_cast<int>(kk);
      plain_fields(k);
      if (meta[k].block >= 0) {
        set_names(k, "Board Owner", "ALL", "Topics");
        continue;
      }
      std::string from = user_names[rng.below(static_cast<unsigned>(user_names.size()))];
      std::string to = "ALL";
      int u = -1;
      if (!rng.chance(0.35)) {
        u = static_cast<int>(rng.below(static_cast<unsigned>(user_names.size())));
        // The owner is addressed half of the time as SYSOP and otherwise by name, so both
        // spellings end up in the base.
        to = u == 0 && rng.chance(0.5) ? std::string("SYSOP") : as_typed(user_names[u]);
      }
      char subj[24];
      std::snprintf(subj, sizeof subj, "Re: topic %d", meta[k].chain);
      set_names(k, from.substr(0, 16), to, subj);
      if (u >= 0 && rng.chance(0.5)) {
        meta[k].user = u;
        waiting[u].push_back(k);
      }
      // Reply chains: answer an open chain, start one, or stand alone.
      if (!open_tails.empty() && rng.chance(0.35)) {
        size_t at = rng.below(static_cast<unsigned>(open_tails.size()));
        int t = open_tails[at];
        // t is the tail of its chain, so its forward link is still 0 and nothing is overwritten.
        // The new message takes over the tail's place in open_tails, which keeps a chain from
        // forking.
        put16(rec(t), H_FLINK, num(k));
        put16(rec(k), H_BLINK, num(t));
        put16(rec(k), H_REPNUM, num(t));
        rec(k)[H_STATUS] |= HF_REPLY;
        meta[k].reply = meta[t].reply;
        replies[meta[k].reply].push_back(k);
        open_tails[at] = k;
      } else if (rng.chance(0.3)) {
        meta[k].reply = static_cast<int>(replies.size());
        replies.push_back({k});
        open_tails.push_back(k);
        // Only the 48 newest entries of the list can still be answered. Dropping an entry just
        // ends that chain where it is; its records and its list in replies remain.
        if (open_tails.size() > 48) open_tails.erase(open_tails.begin());
      }
      if (rng.chance(o.enclosed)) {
        rec(k)[H_STATUS] |= HF_ENCLOSED;
        files.push_back({"EM" + std::to_string(num(k)), ""});
      }
    }
    for (size_t u = 0; u < waiting.size(); ++u) {
      std::vector<int>& w = waiting[u];
      if (w.empty()) continue;
      // The user's record names the first waiting message and each message names the next. The
      // last one keeps 0, which ends the chain.
      put16(users[u].data(), kUserHead, num(w[0]));
      for (size_t i = 0; i + 1 < w.size(); ++i) put16(rec(w[i]), H_WFLINK, num(w[i + 1]));
    }
  }

  // ---- damage ----

  std::set<unsigned>& reach() { return out.reach; }

  // A fault in record k may lead a repair anywhere in what k belongs to.
  void touch(int k) {
    // Indexes outside the base are ignored, so callers may pass k - 3 or k + 3 near the ends. The
    // set holds 1-based places: for k = 4 it receives 5, 4 and 6, and then everything on the
    // record's generated board, reply chain and waiting chain.
    if (k < 0 || k >= static_cast<int>(recs.size())) return;
    out.reach.insert(static_cast<unsigned>(k + 1));
    if (k > 0) out.reach.insert(static_cast<unsigned>(k));
    if (k + 2 <= static_cast<int>(recs.size())) out.reach.insert(static_cast<unsigned>(k + 2));
    const Meta& m = meta[k];
    if (m.board > 0)
      for (int j : board_members[m.board]) out.reach.insert(static_cast<unsigned>(j + 1));
    if (m.reply >= 0)
      for (int j : replies[m.reply]) out.reach.insert(static_cast<unsigned>(j + 1));
    if (m.user >= 0) {
      out.reach_users.insert(static_cast<unsigned>(m.user));
      for (int j : waiting[m.user]) out.reach.insert(static_cast<unsigned>(j + 1));
    }
  }
  void touch_number(unsigned v) {
    // Looks the number up among those generated, not those the records carry now, so a number
    // nobody was given marks nothing.
    if (v < by_number.size() && by_number[v] >= 0) touch(by_number[v]);
  }

  void log(int k, uint32_t kind, const std::string& what) {
    out.faults.push_back({static_cast<unsigned>(k + 1), kind, what});
    touch(k);
  }

  // A number no record carries, between 1 and highmsg; 0 when none.
  unsigned gap_number() {
    // Gives up after 32 draws, so 0 can also mean that the gaps are rare and none was hit. Callers
    // must take 0 as a refusal and never write it as a target.
    for (int tries = 0; tries < 32; ++tries) {
      unsigned v = 1 + rng.below(highmsg ? highmsg : 1);
      if (by_number[v] < 0) return v;
    }
    return 0;
  }

  int random_record() { return static_cast<int>(rng.below(static_cast<unsigned>(recs.size()))); }

  // Like the other fault functions, returns false when the drawn variant does not fit record k,
  // before any byte has changed. The neighbours have been added to the reach by then, which only
  // makes that set wider.
  bool fault_numbers(int k) {
    // A number out of place can cost the records around it their place in
    // the longest rising run, and with them the links that name them.
    for (int j = k - 3; j <= k + 3; ++j) touch(j);
    uint8_t* r = rec(k);
    unsigned n = static_cast<unsigned>(recs.size());
    switch (rng.below(5)) {
      case 0:
        // Refuses the last four records. With 10 records, k = 5 gives 10 >= 11 and passes, while k
        // = 6 gives 11 >= 11 and is turned down.
        if (static_cast<unsigned>(k + 1) + 4 >= n + 1) return false;
        std::memset(r, 0, kHeaderSize);
        log(k, K_NUMBERS, "hole");
        return true;
      case 1:
        put16(r, H_MNUM, kInvalidNumber);
        log(k, K_NUMBERS, "number 65535");
        return true;
      case 2:
        if (k == 0) return false;
        put16(r, H_MNUM, num(k - 1));
        log(k, K_NUMBERS, "duplicate of the record before");
        touch(k - 1);
        return true;
      case 3: {
        unsigned v = std::min<unsigned>(kHighestNumber, num(k) + 2 + rng.below(3000));
        put16(r, H_MNUM, static_cast<uint16_t>(v));
        log(k, K_NUMBERS, "number too high for its place");
        touch_number(v);
        return true;
      }
      default: {
        if (k + 1 >= static_cast<int>(n)) return false;
        uint16_t a = num(k), b = num(k + 1);
        put16(r, H_MNUM, b);
        put16(rec(k + 1), H_MNUM, a);
        log(k, K_NUMBERS, "numbers swapped with the next record");
        touch(k + 1);
        return true;
      }
    }
  }

  bool fault_boards(int k) {
    // Generated boards are 1 to 63, so the bad value is either 0 or one from 64 to 255. The board
    // in meta stays, and log marks the members of the board the record came from.
    rec(k)[H_BOARD] = rng.chance(0.5) ? 0 : static_cast<uint8_t>(64 + rng.below(192));
    log(k, K_BOARDS, "bad board");
    return true;
  }

  bool fault_false_tdir(int k) {
    // A real directory has its block spoiled, either in the title or by a NUL in the tail of one
    // entry, bytes 29 to 47. Any other record gets the directory bit and a text position that
    // finish writes later.
    if (meta[k].block >= 0) {
      std::vector<uint8_t>& b = blocks[meta[k].block];
      if (rng.chance(0.5))
        b[1] = 'X';
      else
        b[rng.below(64) * kEntry + 29 + rng.below(19)] = 0;  // in an entry's tail
      log(k, K_FALSE_TDIR, "directory block broken");
      return true;
    }
    rec(k)[H_TOPIC] |= TF_TDIR;
    // There are at most 63 blocks, 63 * 3072 = 193536 bytes, so 1 << 24 lies well past the end of
    // the text file.
    meta[k].text_pos = rng.chance(0.5) ? 1 + rng.below(kBlock) : 1 << 24;
    log(k, K_FALSE_TDIR, "directory bit without a directory block");
    return true;
  }

  bool fault_headers(int k) {
    uint8_t* r = rec(k);
    if (rng.chance(0.4)) {
      // The NULs at 5 and 20 end a first string of 5 characters and a second of 14; the third runs
      // to the end of the area without one.
      std::memset(r + H_NAMES, 'N', 62);
      r[H_NAMES + 5] = 0;
      r[H_NAMES + 20] = 0;
      log(k, K_HEADERS, "only two NULs in the name area");
      return true;
    }
    // The two tables are read with the same index. Month and day appear twice because they can be
    // too low as well as too high; an entry of 0 is written as it is, without a random addition.
    static const int kField[] = {H_MONTH, H_MONTH, H_DAY, H_DAY, H_HOUR, H_MINUTE, H_SECOND};
    static const uint8_t kValue[] = {0, 13, 0, 32, 24, 60, 60};
    int f = static_cast<int>(rng.below(7));
    r[kField[f]] = static_cast<uint8_t>(kValue[f] + (kValue[f] ? rng.below(200) : 0));
    log(k, K_HEADERS, "bad date or time");
    return true;
  }

  bool fault_range(int k) {
    uint8_t* r = rec(k);
    uint16_t m = num(k);
    // A number above every generated one, or 0 when highmsg already sits at the limit. The cases
    // below then use their other choice, a number from 1 up to the record's own.
    unsigned above =
        highmsg < kHighestNumber ? highmsg + 1 + rng.below(kHighestNumber - highmsg) : 0;
    switch (rng.below(6)) {
      case 0:
        put16(r, H_BLINK, static_cast<uint16_t>(m + rng.below(std::max(1, 65535 - m))));
        log(k, K_RANGE, "blink not older");
        break;
      case 1:
        put16(r, H_REPNUM, static_cast<uint16_t>(m + rng.below(std::max(1, 65535 - m))));
        r[H_STATUS] |= HF_REPLY;
        log(k, K_RANGE, "repnum not older");
        break;
      case 2:
        put16(r, H_FLINK,
              static_cast<uint16_t>(above && rng.chance(0.5) ? above : 1 + rng.below(m)));
        log(k, K_RANGE, "flink not newer or above highmsg");
        break;
      case 3:
        put16(r, H_WFLINK,
              static_cast<uint16_t>(above && rng.chance(0.5) ? above : 1 + rng.below(m)));
        log(k, K_RANGE, "wflink not newer or above highmsg");
        break;
      case 4: {
        // A newer ordinary message as the topic back link.
        int j = k + 1 + static_cast<int>(rng.below(8));
        if (j >= static_cast<int>(recs.size()) || meta[j].block >= 0) return false;
        put16(r, H_TBLINK, num(j));
        log(k, K_RANGE, "tblink names a newer message");
        touch(j);
        break;
      }
      default:
        if (meta[k].block >= 0) return false;
        put16(r, H_TFLINK,
              static_cast<uint16_t>(above && rng.chance(0.5) ? above : 1 + rng.below(m)));
        log(k, K_RANGE, "tflink not newer or above highmsg");
        break;
    }
    return true;
  }

  // Copies a link of another record into the same field of k, so that two records claim one
  // partner.
  bool fault_dup_claim(int k) {
    if (meta[k].block >= 0) return false;
    uint8_t* r = rec(k);
    uint16_t m = num(k);
    int field = static_cast<int>(rng.below(4));
    static const int kOff[] = {H_BLINK, H_FLINK, H_TBLINK, H_TFLINK};
    static const char* const kWhat[] = {"blink", "flink", "tblink", "tflink"};
    for (int tries = 0; tries < 16; ++tries) {
      int j = random_record();
      if (j == k || meta[j].block >= 0) continue;
      uint16_t v = get16(rec(j), kOff[field]);
      if (v == 0 || v == m || get16(r, kOff[field]) == v) continue;
      bool back = field == 0 || field == 2;
      // Keeps the copied link pointing the right way, so the fault is a double claim and not also
      // a range error. If v is 7 as a back link, a record numbered 20 may take it, but one
      // numbered 6 may not.
      if (back ? v >= m : v <= m) continue;
      // The first messages of all chains on a board share the directory as back link, so a second
      // claim on a directory would be no fault.
      if (field == 2 && by_number[v] >= 0 && meta[by_number[v]].block >= 0) continue;
      put16(r, kOff[field], v);
      log(k, K_DUP_CLAIM, std::string("second claim by ") + kWhat[field]);
      touch(j);
      touch_number(v);
      return true;
    }
    return false;
  }

  bool fault_unanswered(int k) {
    uint8_t* r = rec(k);
    static const int kOff[] = {H_BLINK, H_FLINK, H_TBLINK, H_TFLINK};
    static const char* const kWhat[] = {"blink", "flink", "tblink", "tflink"};
    int field = static_cast<int>(rng.below(4));
    uint16_t v = get16(r, kOff[field]);
    if (v == 0) return false;
    // A back link to a directory is answered by an entry and not by a link field, so it is left to
    // the faults that deal with directories.
    if (field == 2 && by_number[v] >= 0 && meta[by_number[v]].block >= 0) return false;
    put16(r, kOff[field], 0);
    log(k, K_UNANSWERED, std::string(kWhat[field]) + " zeroed, its partner still links");
    touch_number(v);
    return true;
  }

  int chain_first_of(int k) {
    int c = meta[k].chain;
    // Goes by the generated chains: the result is the chain's index when k opened it, and -1 for
    // later members and records without a chain.
    return c >= 0 && chains[c][0] == k ? c : -1;
  }

  bool fault_unlisted(int k) {
    int c = chain_first_of(k);
    if (c < 0) return false;
    int b = meta[board_tdir[chain_board[c]]].block;
    if (rng.chance(0.6)) {
      free_entry(b, chain_entry[c]);
      log(k, K_UNLISTED, "entry of the chain freed");
      return true;
    }
    // Hang it from another board's directory, which does not list it.
    for (int tries = 0; tries < 8; ++tries) {
      int ob = 1 + static_cast<int>(rng.below(63));
      if (ob == chain_board[c] || board_tdir[ob] < 0) continue;
      // The old entry still names this message while its back link now leads to a directory that
      // has no entry for it.
      put16(rec(k), H_TBLINK, num(board_tdir[ob]));
      log(k, K_UNLISTED, "tblink names another board's directory");
      touch(board_tdir[ob]);
      return true;
    }
    return false;
  }

  bool fault_stranded(int k) {
    int c = meta[k].chain;
    if (c < 0) return false;
    std::vector<int>& ch = chains[c];
    size_t at = std::find(ch.begin(), ch.end(), k) - ch.begin();
    if (at == 0) {
      put16(rec(k), H_TBLINK, 0);
      free_entry(meta[board_tdir[chain_board[c]]].block, chain_entry[c]);
      log(k, K_STRANDED, "chain cut off its directory");
    } else {
      // Clearing both sides of the cut leaves two tidy halves. A chain 4, 9, 12 cut at 9 keeps 4
      // under its entry, while 9 and 12 still link to each other but no entry leads to them.
      put16(rec(k), H_TBLINK, 0);
      put16(rec(ch[at - 1]), H_TFLINK, 0);
      log(k, K_STRANDED, "chain split in the middle");
    }
    return true;
  }

  bool fault_tdir_entry(int k) {
    int bd = meta[k].board;
    if (bd <= 0 || board_tdir[bd] < 0) return false;
    int b = meta[board_tdir[bd]].block;
    // Free slots are read from the block itself and not from chain_entry, since earlier faults may
    // have freed some entries and filled others.
    std::vector<int> free_slots;
    for (int s = 1; s < 64; ++s)
      if (blocks[b][s * kEntry] == '/' && blocks[b][s * kEntry + 1] == 'A') free_slots.push_back(s);
    int slot =
        free_slots.empty() ? -1 : free_slots[rng.below(static_cast<unsigned>(free_slots.size()))];
    int c = meta[k].chain;
    switch (rng.below(5)) {
      case 0:
        if (slot < 0 || highmsg >= 65535) return false;
        set_entry(b, slot, "Lost topic",
                  static_cast<uint16_t>(highmsg + 1 + rng.below(65535 - highmsg)));
        log(k, K_TDIR_ENTRY, "entry out of range");
        return true;
      case 1:
        if (c < 0 || chains[c].size() < 2) return false;
        set_entry(b, chain_entry[c], "Topic moved",
                  num(chains[c][1 + rng.below(static_cast<unsigned>(chains[c].size() - 1))]));
        log(k, K_TDIR_ENTRY, "entry names the middle of its chain");
        return true;
      case 2: {
        unsigned g = gap_number();
        if (slot < 0 || g == 0) return false;
        set_entry(b, slot, "Ghost topic", static_cast<uint16_t>(g));
        log(k, K_TDIR_ENTRY, "entry names a number no message carries");
        return true;
      }
      case 3: {
        if (c < 0) return false;
        uint8_t* p = blocks[b].data() + chain_entry[c] * kEntry + 25;
        // Puts one of a, -, g or a space over one of the four start digits. Even the lower-case a
        // breaks the form, as set_entry writes upper-case digits only.
        p[rng.below(4)] = static_cast<uint8_t>("a-g "[rng.below(4)]);
        log(k, K_TDIR_ENTRY, "entry start not upper-case hex");
        return true;
      }
      default: {
        if (c < 0 || slot < 0) return false;
        int oc = static_cast<int>(rng.below(static_cast<unsigned>(chains.size())));
        const std::vector<int>& other = chains[oc];
        set_entry(b, slot, "Listed twice",
                  num(other[rng.below(static_cast<unsigned>(other.size()))]));
        log(k, K_TDIR_ENTRY, "entry names a chain listed elsewhere");
        touch(other[0]);
        return true;
      }
    }
  }

  bool fault_waiting(int k) {
    uint8_t* r = rec(k);
    switch (rng.below(4)) {
      case 0: {
        // Cross: name a message that another wflink names already.
        for (int tries = 0; tries < 16; ++tries) {
          int u = static_cast<int>(rng.below(static_cast<unsigned>(waiting.size())));
          const std::vector<int>& w = waiting[u];
          if (w.size() < 2) continue;
          // Skipping w[0] makes sure that another message's link, and not just the user's head,
          // already names the target. The t <= k test then keeps the new link pointing to a newer
          // message.
          int t = w[1 + rng.below(static_cast<unsigned>(w.size() - 1))];
          if (t <= k || meta[k].block >= 0) continue;
          put16(r, H_WFLINK, num(t));
          log(k, K_WAITING, "wflink crosses another chain");
          touch(t);
          return true;
        }
        return false;
      }
      case 1: {
        int u = meta[k].user;
        if (u < 0 || user_names.size() < 2) return false;
        // Picks any user except u. With 5 users and u = 3 the sum runs from 4 to 7, which gives 4,
        // 0, 1 and 2 after the remainder.
        int v = static_cast<int>((u + 1 + rng.below(static_cast<unsigned>(user_names.size() - 1))) %
                                 user_names.size());
        std::string subj = "misfiled";
        std::string from(reinterpret_cast<const char*>(r + H_NAMES));
        set_names(k, from, v == 0 ? "SYSOP" : user_names[v], subj);
        log(k, K_WAITING, "waiting message addressed to another user");
        out.reach_users.insert(static_cast<unsigned>(v));
        return true;
      }
      case 2: {
        int u = meta[k].user;
        unsigned g = gap_number();
        // Only the first message of a waiting chain is named by the user's head, so the fault is
        // refused for later ones.
        if (u < 0 || waiting[u][0] != k || g == 0) return false;
        put16(users[u].data(), kUserHead, static_cast<uint16_t>(g));
        log(k, K_WAITING, "user's head names no message");
        return true;
      }
      default: {
        unsigned g = gap_number();
        // Also refuses the 0 that gap_number returns on failure, since no record number is below
        // 0.
        if (g <= num(k)) return false;
        put16(r, H_WFLINK, static_cast<uint16_t>(g));
        log(k, K_WAITING, "wflink names no message");
        return true;
      }
    }
  }

  bool fault_cycle(int k) {
    switch (rng.below(3)) {
      case 0: {
        int u = meta[k].user;
        if (u < 0) return false;
        const std::vector<int>& w = waiting[u];
        size_t at = std::find(w.begin(), w.end(), k) - w.begin();
        if (at + 1 >= w.size()) return false;
        // The record after k is turned back to one of the messages from the start of the chain up
        // to k itself, so following the links never reaches an end. The fault is logged at k, and
        // touch covers the changed record because both share the waiting chain.
        put16(rec(w[at + 1]), H_WFLINK, num(w[rng.below(static_cast<unsigned>(at + 1))]));
        log(k, K_CYCLE, "waiting chain loops back");
        return true;
      }
      case 1: {
        int c = chain_first_of(k);
        if (c < 0) return false;
        int t = board_tdir[chain_board[c]];
        // The directory has to be newer than the message; only then is the false forward link
        // still a forward one and the loop the actual fault.
        if (num(t) <= num(k)) return false;
        put16(rec(k), H_TFLINK, num(t));
        log(k, K_CYCLE, "first message's tflink names its directory");
        return true;
      }
      default: {
        int bd = meta[k].board;
        if (bd <= 0 || board_tdir[bd] < 0) return false;
        int t1 = board_tdir[bd];
        for (int tries = 0; tries < 8; ++tries) {
          int ob = 1 + static_cast<int>(rng.below(63));
          if (ob == bd || board_tdir[ob] < 0) continue;
          int t2 = board_tdir[ob];
          put16(rec(t1), H_TBLINK, num(t2));
          put16(rec(t2), H_TBLINK, num(t1));
          // Logged at the directory t1 and not at k, because k merely chose the board and may be
          // left unchanged.
          log(t1, K_CYCLE, "two directories name each other");
          touch(t2);
          return true;
        }
        return false;
      }
    }
  }

  bool fault_enclosure(int k) {
    uint8_t* r = rec(k);
    std::string own = "EM" + std::to_string(num(k));
    switch (rng.below(4)) {
      case 0:
        if (r[H_STATUS] & HF_ENCLOSED) return false;
        r[H_STATUS] |= HF_ENCLOSED;
        log(k, K_ENCLOSURE, "enclosure bit without a file");
        return true;
      case 1:
        if (!(r[H_STATUS] & HF_ENCLOSED)) return false;
        r[H_STATUS] &= static_cast<uint8_t>(~HF_ENCLOSED);
        log(k, K_ENCLOSURE, "file without an enclosure bit");
        return true;
      case 2: {
        static const char* const kForms[] = {"EM0", "em", "Em00"};
        // For message 12 the name is EM012, em12 or Em0012, which all differ from the generated
        // form EM12.
        files.push_back({kForms[rng.below(3)] + std::to_string(num(k)), ""});
        log(k, K_ENCLOSURE, "a second name for a message's file");
        return true;
      }
      default: {
        unsigned g = gap_number();
        files.push_back({g ? "EM" + std::to_string(g) : std::string("EMNOTE"), ""});
        if (rng.chance(0.3)) files.push_back({own + ".TXT", ""});  // not an enclosure at all
        log(k, K_ENCLOSURE, "file for a message the base does not hold");
        return true;
      }
    }
  }

  // Hands k to the function for one kind. False means the kind could not be applied here, or is
  // not known, and damage may then try another.
  bool apply(uint32_t kind, int k) {
    switch (kind) {
      case K_NUMBERS:
        return fault_numbers(k);
      case K_BOARDS:
        return fault_boards(k);
      case K_FALSE_TDIR:
        return fault_false_tdir(k);
      case K_HEADERS:
        return fault_headers(k);
      case K_RANGE:
        return fault_range(k);
      case K_DUP_CLAIM:
        return fault_dup_claim(k);
      case K_UNANSWERED:
        return fault_unanswered(k);
      case K_UNLISTED:
        return fault_unlisted(k);
      case K_STRANDED:
        return fault_stranded(k);
      case K_TDIR_ENTRY:
        return fault_tdir_entry(k);
      case K_WAITING:
        return fault_waiting(k);
      case K_CYCLE:
        return fault_cycle(k);
      case K_ENCLOSURE:
        return fault_enclosure(k);
    }
    return false;
  }

  void damage() {
    std::vector<uint32_t> kinds;
    for (int b = 0; b < kKindCount; ++b)
      if (o.kinds & (1u << b)) kinds.push_back(1u << b);
    if (kinds.empty() || o.damage <= 0) return;
    for (size_t k = 0; k < recs.size(); ++k) {
      if (!rng.chance(o.damage)) continue;
      // Up to four kinds are tried and the first that fits ends the loop, so a record starts at
      // most one fault and can stay whole after four refusals. It may still be changed by the
      // faults of other records.
      for (int tries = 0; tries < 4; ++tries)
        if (apply(kinds[rng.below(static_cast<unsigned>(kinds.size()))], static_cast<int>(k)))
          break;
    }
  }

  // Turns the working lists into the output bytes. It has to run after damage, as it copies the
  // records and blocks as they then stand.
  void finish() {
    for (size_t k = 0; k < recs.size(); ++k) {
      if (meta[k].block >= 0) {
        out.block_owners.push_back(static_cast<unsigned>(k + 1));
        // The size before the append is where this block begins, so the third directory in record
        // order gets 2 * 3072 = 6144.
        put32le(rec(static_cast<int>(k)) + H_TEXT_POS, static_cast<uint32_t>(out.txt.size()));
        const std::vector<uint8_t>& b = blocks[meta[k].block];
        out.txt.insert(out.txt.end(), b.begin(), b.end());
      }
    }
    for (size_t k = 0; k < recs.size(); ++k)
      if (meta[k].text_pos >= 0)
        put32le(rec(static_cast<int>(k)) + H_TEXT_POS, static_cast<uint32_t>(meta[k].text_pos));
    for (const Rec& r : recs) out.hdr.insert(out.hdr.end(), r.begin(), r.end());
    for (const auto& u : users) out.users.insert(out.users.end(), u.begin(), u.end());
    // Each enclosure file contains its own path and a newline, so files with different names also
    // differ in content.
    for (auto& [name, content] : files) content = std::string(kEnclosureDir) + "/" + name + "\n";
    out.enclosures = files;
  }

  // Numbers come first because every link copies one; boards and users must exist before messages
  // refers to them. Call it once only: the lists are appended to, and out is moved away at the
  // end.
  Base run() {
    if (o.records > kHighestNumber) o.records = kHighestNumber;
    recs.assign(o.records, Rec{});
    meta.assign(o.records, Meta{});
    numbers();
    boards_and_topics();
    make_users();
    messages();
    // Sized for every 16-bit value, so any link read from a record can be used as an index. It is
    // filled before damage on purpose, as the faults need to find records by their healthy
    // numbers.
    by_number.assign(65536, -1);
    for (size_t k = 0; k < recs.size(); ++k)
      by_number[num(static_cast<int>(k))] = static_cast<int>(k);
    damage();
    finish();
    return std::move(out);
  }
};

}  // namespace

}  // namespace keldoran::gen

// The description is keldoran-dump's, of the generated bytes.
#include "tools/dump/describe.h"

namespace keldoran::gen {

// Expects exactly one bit; a mask with several bits, or none, gives "?".
const char* kind_name(uint32_t kind) {
  for (int b = 0; b < kKindCount; ++b)
    if (kind == (1u << b)) return kKindNames[b];
  return "?";
}

// Reads a comma-separated list of kind names, or "all", into a mask. Empty words are skipped, so
// "range,,cycle" sets two bits and an empty list succeeds with 0. On an unknown name it returns
// false, and the mask then holds whatever was recognised before it.
bool parse_kinds(const std::string& list, uint32_t* kinds) {
  *kinds = 0;
  size_t at = 0;
  // The test allows at to equal the size, as happens after a trailing comma; substr then yields an
  // empty word, which is skipped.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string w = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (w == "all") {
      *kinds |= K_ALL;
    } else if (!w.empty()) {
      bool found = false;
      for (int b = 0; b < kKindCount; ++b)
        if (w == kKindNames[b]) *kinds |= 1u << b, found = true;
      if (!found) return false;
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

Base generate(const Options& o) {
  Builder b;
  // The added constant keeps seed 0 from starting at state 0, and the multiplier sets neighbouring
  // seeds far apart.
  b.rng.s = o.seed * 0x2545F4914F6CDD1Dull + 0x1234567;
  b.o = o;
  return b.run();
}

namespace {
void make_dir(const std::string& p) {
  // A directory that exists already is accepted, so a base can be written to the same place again;
  // enclosure files from before are not removed.
  if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make directory " + p);
}
void write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failed open leaves the stream in a failed state, so this one test catches it as well as a
  // failed write.
  if (!f) throw std::runtime_error("cannot write " + path);
}
}  // namespace

// The directory dir itself must exist; only the enclosure directory inside it is created, and that
// has to happen before the enclosures are written.
void write_base(const Base& b, const std::string& dir) {
  write_file(dir + "/MSGHDR.BBS", b.hdr);
  write_file(dir + "/MSG.BBS", b.txt);
  write_file(dir + "/USERLOG.BBS", b.users);
  make_dir(dir + "/" + kEnclosureDir);
  for (const auto& [name, content] : b.enclosures)
    write_file(dir + "/" + kEnclosureDir + "/" + name,
               std::vector<uint8_t>(content.begin(), content.end()));
}

// Puts one line for each fault in front of the dump, with the 1-based place, kind and wording that
// log stored. The dump shows the base after the damage, so these lines are what tells an intended
// fault from the rest.
std::string describe(const Base& b) {
  std::string d = "# generated base: " + std::to_string(b.records()) + " records\n";
  for (const Fault& f : b.faults)
    d += "# fault at record " + std::to_string(f.phys) + " (" + kind_name(f.kind) + "): " + f.what +
         "\n";
  // Filled from the bytes in b and not from files on disk. The user file and the enclosure
  // directory are marked as present even when they are empty, which matches what write_base
  // creates.
  dump::BaseImage image;
  image.hdr = b.hdr;
  image.txt = b.txt;
  image.users = b.users;
  image.has_users = true;
  image.hdr_path = "MSGHDR.BBS";
  image.txt_path = "MSG.BBS";
  image.users_path = "USERLOG.BBS";
  image.has_enclosures = true;
  image.enclosure_dir = kEnclosureDir;
  for (const auto& [name, content] : b.enclosures)
    image.enclosures.push_back(
        {name, dump::EnclosureEntry::kFile, {content.begin(), content.end()}, ""});
  return d + dump::describe_base(image, {});
}

}  // namespace keldoran::gen
