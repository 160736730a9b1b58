#include "topic/recover.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "patch/tdir.h"
#include "report/say.h"
#include "topic/links.h"

namespace keldoran {

void chain_name(char* buf, uint16_t M, bool recovered) {
  std::snprintf(buf, 50,
                recovered ? "KELDORAN_Recovered_%-5u %04X" : "KELDORAN_Stranded_%-5u  %04X",
                static_cast<unsigned>(M), static_cast<unsigned>(M));
}

bool read_tdir(Run& r, uint16_t P) {
  get_tdir(r, P);
  if (r.tdirs.curtdir != P) return false;
  if (std::memcmp(r.tdirs.tdir, "TDIR\r", 5) == 0 &&
      std::memchr(r.tdirs.tdir, 0, kTdirSize) == nullptr)
    return true;
  // Valid when Pass 1 read it; a read that failed since must not be
  // searched or written back over the directory.
  r.tdirs.curtdir = 0;
  return false;
}

namespace {

bool enter_chain(Run& r, uint16_t P, uint16_t M, bool recovered) {
  char newname[50];
  chain_name(newname, M, recovered);
  // The lines name the chain by the name field of its entry alone, not the
  // start that follows it in the entry.
  const std::string shown(newname, E_START);
  if (!r.fixup) {
    say(r, Code::chain_recovered, {shown, r.find_msg(P), P});
    mark_topic(r, M);
    return true;
  }
  // In fix mode the attempt is said first; it counts once it is made, and
  // also when the directory has no room (the advice says what to do).
  say(r, Code::chain_attempt, {shown, r.find_msg(P), P});
  if (!load_tdir(r, P)) {
    say(r, Code::chain_tdir_unreadable, {P});
    return false;
  }
  int k = kTdirEntries - 1;
  while (k >= 0 && !entry_is_free(r, P, k)) --k;
  if (k < 0) {
    say(r, recovered ? Code::recovered_no_room : Code::chain_no_room);
    return false;
  }
  uint8_t* e = tdir_entry(r, P, k);
  uint8_t before[kTdirEntrySize];
  std::memcpy(before, e, kTdirEntrySize);
  bool starts_at_tdir = r.idx.msg_flags[r.idx.msgnums[M]] & MF_TDIR;
  std::memcpy(e, newname, kChainNameLength);
  std::memcpy(e + E_TAIL, starts_at_tdir ? "0000000000000008000" : "0000000000000000000",
              kTdirEntrySize - E_TAIL);
  if (!put_tdir(r, P)) {
    // put_tdir has said so; the buffer keeps what the file was read as.
    std::memcpy(e, before, kTdirEntrySize);
    say(r, Code::newline);
    return false;
  }
  say(r, Code::chain_added);
  mark_topic(r, M);
  return true;
}

}  // namespace

bool recover_chain(Run& r, uint16_t P, uint16_t M) { return enter_chain(r, P, M, true); }

bool stranded_chain(Run& r, uint16_t P, uint16_t M) { return enter_chain(r, P, M, false); }

}  // namespace keldoran
