#include "topic/recover.h"

#include <cstdio>
#include <cstring>

#include "model/tdir.h"
#include "topic/links.h"

namespace keldoran {

void chain_name(char* buf, uint16_t M, bool recovered) {
  std::snprintf(buf, 50,
                recovered ? "KELDORAN_Recovered_%-5u %04X" : "KELDORAN_Stranded_%-5u  %04X",
                static_cast<unsigned>(M), static_cast<unsigned>(M));
}

bool load_tdir(Run& r, uint16_t P) {
  bool cached = r.tdirs.curtdir == P;
  get_tdir(r, P);
  if (r.tdirs.curtdir != P) return false;
  if (cached) return true;
  if (std::memcmp(r.tdirs.tdir, "TDIR\r", 5) == 0 && std::memchr(r.tdirs.tdir, 0, kTdirSize) == nullptr)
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
  if (!r.fixup) {
    --r.fixed;
    say(r, "   ==> Chain '%-25.25s' in tdir %u would be recovered\n\n", newname, r.find_msg(P));
    mark_topic(r, M);
    return true;
  }
  ++r.fixed;
  say(r, "   Attempting to create '%-25.25s' in tdir %u\n", newname, r.find_msg(P));
  if (!load_tdir(r, P)) {
    --r.fixed;
    ++r.incomplete;
    say(r, "   ==> Could not read topic directory of physical message number %u\n\n", P);
    return false;
  }
  int k = kTdirEntries - 1;
  while (k >= 0 && !entry_is_free(r, k)) --k;
  if (k < 0) {
    say(r, "   ==> No room to recover chain!\n\n");
    if (recovered) {
      ++r.keldoran;
      ++r.fixtopic;
    }
    return false;
  }
  uint8_t* e = tdir_entry(r, k);
  uint8_t before[kTdirEntrySize];
  std::memcpy(before, e, kTdirEntrySize);
  bool starts_at_tdir = r.idx.msg_flags[r.idx.msgnums[M]] & MF_TDIR;
  std::memcpy(e, newname, kChainNameLength);
  std::memcpy(e + E_TAIL, starts_at_tdir ? "0000000000000008000" : "0000000000000000000",
              kTdirEntrySize - E_TAIL);
  if (!put_tdir(r, P)) {
    // put_tdir has said so; the buffer keeps what the file was read as.
    std::memcpy(e, before, kTdirEntrySize);
    --r.fixed;
    say(r, "\n");
    return false;
  }
  say(r, "   ==> Chain successfully added to tdir\n\n");
  mark_topic(r, M);
  return true;
}

}  // namespace

bool recover_chain(Run& r, uint16_t P, uint16_t M) { return enter_chain(r, P, M, true); }

bool stranded_chain(Run& r, uint16_t P, uint16_t M) { return enter_chain(r, P, M, false); }

}  // namespace keldoran
