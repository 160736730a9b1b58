// Patching one header record in place, and the link repairs.
//
// Every repair goes through fix() (report/say.h): report mode prints what
// would be done and subtracts 1 from fixed; fix mode writes the change,
// prints what has been done and adds 1. A patch reads the record into a
// private copy, changes only the bytes it names, writes the 128 bytes back
// and puts the stream position back, so a scan can patch the record it has
// just read and read on.
// A record that was not read in full is never written; a repair whose write
// failed is reported as such, counted in `unwritten`, and not in `fixed`.
#pragma once

#include <cerrno>
#include <cstdint>

#include "model/context.h"

namespace keldoran {

// Reads record a into buf at its place, keeping the stream position.
// False (errno set) when 128 bytes could not be read.
bool read_record(Run& r, uint16_t a, uint8_t* buf);

// Drops what the run knows of record a's topic links on disk (MF_TOPIC_ZEROED),
// before anything else is written there.
void forget_topic_zeroed(Run& r, uint16_t a);

// The record patch discipline: remember the position, read record a, let
// change() alter the copy, write it back, restore the position. False, with
// nothing written when the read fell short, when the read or write failed.
template <class Change>
bool patch_record(Run& r, uint16_t a, Change change) {
  uint8_t rec[kHeaderSize];
  if (a == 0) {
    errno = EINVAL;
    return false;
  }
  uint64_t saved = r.infile.tell();
  bool ok = false;
  forget_topic_zeroed(r, a);  // whatever the change, the record is written whole
  r.infile.seek(record_offset(a));
  ssize_t got = r.infile.read(rec, kHeaderSize);
  if (got == kHeaderSize) {
    change(rec);
    r.infile.seek(record_offset(a));
    ok = r.infile.write(rec, kHeaderSize) == kHeaderSize;
  } else if (got >= 0) {
    errno = EIO;  // the record is no longer whole
  }
  int e = errno;
  r.infile.seek(saved);
  errno = e;
  return ok;
}

// Writes len bytes at offset off of record a, and nothing else: a link or
// two set or zeroed needs no read of the record first. Only records that
// Pass 1 read in full (below last_in_sys) are written. False, errno set,
// when nothing was written.
bool write_fields(Run& r, uint16_t a, int off, const uint8_t* bytes, int len);
bool write_link(Run& r, uint16_t a, int off, uint16_t v);

// Zeroes bytes b and b+1 of record a; for b == H_REPNUM also clears HF_REPLY.
// Prints and counts nothing. True when written.
bool break_link(Run& r, uint16_t a, int b);

void break_blink(Run& r, uint16_t a, uint16_t b);
void break_flink(Run& r, uint16_t a, uint16_t b);
void break_wflink(Run& r, uint16_t a, uint16_t b);
void break_repnum(Run& r, uint16_t a, uint16_t b);
// b is H_TBLINK or H_TFLINK; the message shown is find_msg(a).
void break_topic(Run& r, uint16_t a, int b);

// Rewrites record a as deleted with message number b. Prints and counts nothing.
bool delete_msg(Run& r, uint16_t a, uint16_t b);
// Marks record a deleted in the working index and, in fix mode, in the file.
void mark_deleted(Run& r, uint16_t a, uint16_t b);

}  // namespace keldoran
