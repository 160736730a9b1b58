/*
 * Reads and patches single header records and keeps the working index in step with them. The
 * break_ routines and mark_deleted hand fix() a closure that does the write. Plain links go
 * through write_fields, which touches only their bytes; a reply link or a deletion goes through
 * patch_record, since status bits must be merged with what the record holds. MF_TOPIC_ZEROED in
 * the index carries over from call to call, sparing writes of zeros already on disk.
 */
#include "patch/patch.h"

#include <cstring>

#include "report/header_dump.h"
#include "report/say.h"

namespace keldoran {

bool read_record(Run& r, uint16_t a, uint8_t* buf) {
  if (a == 0) {
    errno = EINVAL;
    return false;
  }
  uint64_t saved = r.infile.tell();
  r.infile.seek(record_offset(a));
  ssize_t got = r.infile.read(buf, kHeaderSize);
  // A read of 0 to 127 bytes sets no errno of its own, so it becomes EIO; after -1 the read's own
  // errno is kept.
  int e = got >= 0 && got < kHeaderSize ? EIO : errno;
  r.infile.seek(saved);
  errno = e;
  return got == kHeaderSize;
}

void forget_topic_zeroed(Run& r, uint16_t a) {
  if (a < r.idx.nmsgs) r.idx.msg_flags[a] &= static_cast<uint8_t>(~MF_TOPIC_ZEROED);
}

namespace {

constexpr int kTopicLinksEnd = H_TFLINK + 2;

bool all_zero(const uint8_t* bytes, int len) {
  for (int k = 0; k < len; ++k)
    if (bytes[k] != 0) return false;
  return true;
}

}  // namespace

bool write_fields(Run& r, uint16_t a, int off, const uint8_t* bytes, int len) {
  if (a == 0 || a >= r.idx.last_in_sys) {
    errno = EINVAL;
    return false;
  }
  uint8_t& flags = r.idx.msg_flags[a];
  // True when the range overlaps the four topic link bytes, 122 to 125: a write of 2 bytes at 124
  // does (124 < 126 and 126 > 122), one at 89 does not.
  bool topic_bytes = off < kTopicLinksEnd && off + len > H_TBLINK;
  if (topic_bytes) {
    // Zeros over topic links already zeroed on disk in this run: the file
    // holds these bytes, and a write would change nothing.
    bool within = off >= H_TBLINK && off + len <= kTopicLinksEnd;
    if (within && (flags & MF_TOPIC_ZEROED) && all_zero(bytes, len)) return true;
    // Dropped before the write, so that a failed one leaves no claim about what the disk holds.
    flags &= static_cast<uint8_t>(~MF_TOPIC_ZEROED);
  }
  uint64_t saved = r.infile.tell();
  r.infile.seek(record_offset(a) + static_cast<uint32_t>(off));
  bool ok = r.infile.write(bytes, static_cast<size_t>(len)) == len;
  int e = errno;
  r.infile.seek(saved);
  // The flag vouches for both links, so only a write of zeros over all four bytes sets it; zeroing
  // one link alone does not.
  if (ok && off <= H_TBLINK && off + len >= kTopicLinksEnd &&
      all_zero(bytes + (H_TBLINK - off), kTopicLinksEnd - H_TBLINK))
    flags |= MF_TOPIC_ZEROED;
  errno = e;
  return ok;
}

bool write_link(Run& r, uint16_t a, int off, uint16_t v) {
  uint8_t b[2];
  put16(b, 0, v);
  return write_fields(r, a, off, b, 2);
}

bool break_link(Run& r, uint16_t a, int b) {
  if (b != H_REPNUM) return write_link(r, a, b, 0);
  // The reply bit goes with the reply number: the status byte must be read.
  return patch_record(r, a, [b](uint8_t* rec) {
    rec[b] = 0;
    rec[b + 1] = 0;
    rec[H_STATUS] &= static_cast<uint8_t>(~HF_REPLY);
  });
}

void break_blink(Run& r, uint16_t a, uint16_t b) {
  fix(r, Code::blink_zeroed, {b, a}, [&] { return break_link(r, a, H_BLINK); });
}

void break_flink(Run& r, uint16_t a, uint16_t b) {
  fix(r, Code::flink_zeroed, {b, a}, [&] { return break_link(r, a, H_FLINK); });
}

void break_wflink(Run& r, uint16_t a, uint16_t b) {
  fix(r, Code::wflink_zeroed, {b, a}, [&] { return break_link(r, a, H_WFLINK); });
}

void break_repnum(Run& r, uint16_t a, uint16_t b) {
  fix(r, Code::repnum_zeroed, {b, a}, [&] { return break_link(r, a, H_REPNUM); });
}

void break_topic(Run& r, uint16_t a, int b) {
  fix(r, Code::topic_link_zeroed, {b == H_TBLINK ? "blink" : "flink", r.find_msg(a), a},
      [&] { return break_link(r, a, b); });
}

bool delete_msg(Run& r, uint16_t a, uint16_t b) {
  // The number is replaced, but status and topic bits not named here survive: status 0x05 becomes
  // 0x44.
  return patch_record(r, a, [b](uint8_t* rec) {
    put16(rec, H_MNUM, b);
    rec[H_STATUS] = static_cast<uint8_t>((rec[H_STATUS] & ~HF_LIVE) | HF_DELETED);
    rec[H_TOPIC] = static_cast<uint8_t>((rec[H_TOPIC] & ~TF_TDIR) | TF_DELETED);
  });
}

void mark_deleted(Run& r, uint16_t a, uint16_t b) {
  hex_header(r);
  // lose_tdir must be called before the next line clears the flag tested here. Both index changes
  // are made in report mode too, and stand even if the file write fails.
  if (r.idx.msg_flags[a] & MF_TDIR) r.idx.lose_tdir(a);
  r.idx.msg_flags[a] = static_cast<uint8_t>((r.idx.msg_flags[a] | MF_DELETED) & ~MF_TDIR);
  // Counted for the squeeze advice unless nothing could be written: then
  // there is nothing for the squeeze to remove.
  fix(r, Code::record_deleted, {a, b}, [&] { return delete_msg(r, a, b); });
}

}  // namespace keldoran
