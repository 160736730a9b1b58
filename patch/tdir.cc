#include "patch/tdir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "patch/patch.h"
#include "report/say.h"

namespace keldoran {

namespace {

// A directory's starts are kept in one of kWindow slots from P's own on,
// so that a few directories whose numbers share a slot do not keep pushing
// each other out (each time costing the block read again and decoded).
constexpr int kWindow = 4;

TdirCache::Starts& window_slot(Run& r, uint16_t P, int k) {
  return r.tdirs.starts[(P + k) % TdirCache::kStartSlots];
}

// The slot holding P's starts, or null.
TdirCache::Starts* kept_starts(Run& r, uint16_t P) {
  if (r.tdirs.starts.empty()) return nullptr;
  for (int k = 0; k < kWindow; ++k)
    if (TdirCache::Starts& slot = window_slot(r, P, k); slot.P == P) return &slot;
  return nullptr;
}

// A slot to keep P's starts in: the one already holding them, else an empty
// one of the window, else P's own slot, whose directory gives way.
TdirCache::Starts& starts_slot(Run& r, uint16_t P) {
  if (r.tdirs.starts.empty()) r.tdirs.starts.resize(TdirCache::kStartSlots);
  if (TdirCache::Starts* kept = kept_starts(r, P)) return *kept;
  for (int k = 0; k < kWindow; ++k)
    if (TdirCache::Starts& slot = window_slot(r, P, k); slot.P == 0) return slot;
  return window_slot(r, P, 0);
}

uint16_t start_in(const uint8_t* block, int k);

// Decodes the starts of the block in the buffer (the block of curtdir).
void remember_starts(Run& r, TdirCache::Starts& slot) {
  slot.P = r.tdirs.curtdir;
  slot.msg = r.tdirs.curtmsg;
  for (int k = 0; k < kTdirEntries; ++k) slot.start[k] = start_in(r.tdirs.tdir, k);
}

}  // namespace

namespace {

constexpr uint8_t digit_value(uint8_t c) {
  uint8_t d = static_cast<uint8_t>(c - 48);
  if (d <= 9) return d;
  return static_cast<uint8_t>(c - 55);
}

// hex() of every byte, for the four digits of each entry read on every
// directory check: a look-up in place of a test and a subtraction a digit.
struct DigitTable {
  uint8_t value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = digit_value(static_cast<uint8_t>(c));
  }
};
constexpr DigitTable kDigits;

// The start of entry k of a block.
uint16_t start_in(const uint8_t* block, int k) {
  const uint8_t* s = block + k * kTdirEntrySize + E_START;
  const uint8_t* v = kDigits.value;
  return static_cast<uint16_t>(static_cast<uint16_t>(v[s[0]]) * 4096u +
                               static_cast<uint16_t>(v[s[1]]) * 256u +
                               static_cast<uint16_t>(v[s[2]]) * 16u + v[s[3]]);
}

}  // namespace

uint8_t hex(uint8_t c) { return digit_value(c); }

uint8_t* held_tdir(Run& r, uint16_t P) {
  if (P == 0 || r.tdirs.curtdir != P) {
    std::fprintf(stderr, "keldoran: the block of directory %u used while not the one loaded\n",
                 static_cast<unsigned>(P));
    std::abort();
  }
  return r.tdirs.tdir;
}

uint16_t entry_start(Run& r, uint16_t P, int k) { return start_in(held_tdir(r, P), k); }

void set_entry_start(Run& r, uint16_t P, int k, uint16_t v) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", v);
  std::memcpy(tdir_entry(r, P, k) + E_START, digits, 4);
}

uint16_t get_tdir(Run& r, uint16_t P) {
  if (P == r.tdirs.curtdir) return r.tdirs.curtmsg;
  uint8_t mhdr[kHeaderSize];
  if (!read_record(r, P, mhdr)) return 0;
  int read_errors = r.txtfile.read_errors();
  r.txtfile.seek(text_pos(mhdr));
  ssize_t got = r.txtfile.read(r.tdirs.tdir, kTdirSize);
  if (got < 0) got = 0;
  // A short block is never a valid one.
  std::memset(r.tdirs.tdir + got, 0, static_cast<size_t>(kTdirSize - got));
  // Only a whole block read is kept as P's: the zeros of a block that ends
  // early must never be searched for free entries and written back over
  // the directory. A read that failed, even part way, loads nothing.
  r.tdirs.curtdir = 0;
  if (r.txtfile.read_errors() != read_errors) return 0;
  r.tdirs.curtmsg = get16(mhdr, H_MNUM);
  if (got == kTdirSize) r.tdirs.curtdir = P;
  return r.tdirs.curtmsg;
}

bool put_tdir(Run& r, uint16_t P) {
  const uint8_t* block = held_tdir(r, P);
  if (!r.fixup) return true;
  uint8_t mhdr[kHeaderSize];
  bool ok = read_record(r, P, mhdr);
  if (ok) {
    r.txtfile.seek(text_pos(mhdr));
    ok = r.txtfile.write(block, kTdirSize) == kTdirSize;
  }
  TdirCache::Starts* slot = kept_starts(r, P);
  if (!ok) {
    int e = errno;
    if (slot) slot->P = 0;  // what the file now holds is not known
    say(r, Code::tdir_unwritten, {P, std::strerror(e)});
  } else if (slot) {
    remember_starts(r, *slot);
  }
  return ok;
}

uint16_t look_up_tdir(Run& r, uint16_t P, uint16_t M) {
  TdirCache::Starts* slot = kept_starts(r, P);
  if (!slot) {
    uint16_t K = get_tdir(r, P);
    if (K == 0) return 0;
    slot = &starts_slot(r, P);
    remember_starts(r, *slot);
  }
  // Every entry compared, without stopping at a match: a loop of fixed
  // length with no exit, which the compiler does eight entries at a time
  // (a 16-bit accumulator, as wide as the entries, lets it), all eight
  // steps laid out in a row. A match sets every bit, as the comparison of
  // eight entries at once leaves it.
  uint16_t listed = 0;
#pragma GCC unroll 8
  for (int k = 0; k < kTdirEntries; ++k)
    listed |= static_cast<uint16_t>(-static_cast<int>(slot->start[k] == M));
  return listed ? 0 : slot->msg;
}

int is_tdir(Run& r, uint16_t P) {
  if (get_tdir(r, P) == 0) return 0;
  if (std::memcmp(r.tdirs.tdir, "TDIR\r", 5) != 0) return 0;
  if (std::memchr(r.tdirs.tdir, 0, kTdirSize) != nullptr) return 0;
  // Pass 1 confirms every directory here: note its chain starts for the
  // look-ups of the scan that follows.
  if (r.tdirs.curtmsg != 0) remember_starts(r, starts_slot(r, P));
  return 1;
}

}  // namespace keldoran
