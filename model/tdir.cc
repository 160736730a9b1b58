/*
 * Loads, checks, searches and writes back topic directory blocks through one buffer held in the
 * Run. get_tdir fills it and records in curtdir whose block it is; entry_start and set_entry_start
 * then act on whatever was loaded last. An edit reaches the file only through put_tdir, before
 * another directory is loaded.
 */
#include "model/tdir.h"

#include <cstdio>
#include <cstring>

#include "model/patch.h"

namespace keldoran {

uint8_t hex(uint8_t c) {
  // The unsigned difference wraps for characters below '0', so one test suffices. 'A' (65) gives
  // 10.
  uint8_t d = static_cast<uint8_t>(c - 48);
  if (d <= 9) return d;
  return static_cast<uint8_t>(c - 55);
}

uint16_t entry_start(Run& r, int k) {
  const uint8_t* s = tdir_entry(r, k) + E_START;
  // The digits "01AF" give 0 + 256 + 160 + 15 = 431.
  return static_cast<uint16_t>(static_cast<uint16_t>(hex(s[0])) * 4096u +
                               static_cast<uint16_t>(hex(s[1])) * 256u +
                               static_cast<uint16_t>(hex(s[2])) * 16u + hex(s[3]));
}

void set_entry_start(Run& r, int k, uint16_t v) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", v);
  std::memcpy(tdir_entry(r, k) + E_START, digits, 4);
}

uint16_t get_tdir(Run& r, uint16_t P) {
  if (P == r.curtdir) return r.curtmsg;
  uint8_t mhdr[kHeaderSize];
  if (!read_record(r, P, mhdr)) return 0;
  r.curtmsg = get16(mhdr, H_MNUM);
  r.txtfile.seek(text_pos(mhdr));
  ssize_t got = r.txtfile.read(r.tdir, kTdirSize);
  if (got < 0) got = 0;
  // A short block is never a valid one.
  std::memset(r.tdir + got, 0, static_cast<size_t>(kTdirSize - got));
  r.curtdir = P;
  return r.curtmsg;
}

bool put_tdir(Run& r, uint16_t P) {
  if (!r.fixup) return true;
  uint8_t mhdr[kHeaderSize];
  bool ok = read_record(r, P, mhdr);
  if (ok) {
    r.txtfile.seek(text_pos(mhdr));
    ok = r.txtfile.write(r.tdir, kTdirSize) == kTdirSize;
  }
  if (!ok) {
    say(r, "   ==> Could not write topic directory of physical message number %u: %s\n", P,
        std::strerror(errno));
    ++r.unwritten;
  }
  return ok;
}

// Returns 0 when an entry already starts at M or get_tdir gives 0, else P's message number.
uint16_t look_up_tdir(Run& r, uint16_t P, uint16_t M) {
  uint16_t K = get_tdir(r, P);
  if (K == 0) return 0;
  for (int k = 0; k < kTdirEntries; ++k)
    if (entry_start(r, k) == M) return 0;
  return K;
}

int is_tdir(Run& r, uint16_t P) {
  if (get_tdir(r, P) == 0) return 0;
  if (std::memcmp(r.tdir, "TDIR\r", 5) != 0) return 0;
  // This also turns away a short block, whose tail get_tdir filled with zeros.
  if (std::memchr(r.tdir, 0, kTdirSize) != nullptr) return 0;
  return 1;
}

}  // namespace keldoran
