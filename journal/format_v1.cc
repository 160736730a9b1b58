// Version 1 of the journal, as runs before version 2 left it: read so that
// a journal such a run left is still rolled back or finished, and an undo
// file it kept still taken back.
//
//   0  magic "KELDJNL\n"; version (1), 32 bits; flags, 32 bits
//  16  the complete mark: "COMPLETE" and the journal hash, once the body is
//      on disk; zeros before
//  32  the committed mark: "COMMITTD" and the journal hash, likewise
//  48  the body: number of files, number of moves (32 bits each); per
//      file device, inode, length, the hash of its content before the run
//      and after it (64 bits each) and its absolute path (length, 32 bits,
//      and the bytes); per move its path and the path it goes to; the hash
//      of all of the body so far (64); per changed range tag 1, the file's
//      number (32), the offset (64), the length n (32), n old bytes, n new
//      bytes and the hash of the record (64); tag 2, the number of ranges
//      (32) and the journal hash of all before it (64).
// A hash is 64-bit FNV-1a; the journal hash up to a point covers the
// version, the flags and the body up to there.
//
// A version 1 journal marks "not complete" by zeros, which damage makes
// too: one without a good complete mark is damaged, never taken for one
// that had not begun to write.
#include <cstring>

#include "journal/codec.h"
#include "journal/format.h"

namespace keldoran::journal {

namespace {

constexpr char kMagic[8] = {'K', 'E', 'L', 'D', 'J', 'N', 'L', '\n'};
constexpr size_t kMark1At = 16, kMark2At = 32, kBody1At = 48;
constexpr uint32_t kTagRange = 1, kTagEnd = 2;

uint64_t journal_hash(const uint8_t* bytes, size_t upto) {
  Hash h;
  h.add(bytes + 8, 8);
  h.add(bytes + kBody1At, upto - kBody1At);
  return h.value();
}

// What a mark slot holds: zeros, a mark for this body, or anything else.
enum class Mark { kNone, kGood, kBad };
Mark read_mark(const uint8_t* slot, const char* tag, bool body_ok, uint64_t body_hash) {
  static const uint8_t kEmpty[16] = {};
  if (std::memcmp(slot, kEmpty, 16) == 0) return Mark::kNone;
  if (std::memcmp(slot, tag, 8) != 0) return Mark::kBad;
  return body_ok && get64(slot + 8) == body_hash ? Mark::kGood : Mark::kBad;
}

// Reads the body; false when it is cut short or a hash fails.
bool parse_body(const std::vector<uint8_t>& bytes, Contents* c, uint64_t* body_hash) {
  const uint8_t* base = bytes.data();
  Reader in(base, bytes.size(), kBody1At);
  uint32_t nfiles = in.u32(), ndel = in.u32();
  // Every file entry takes at least 44 bytes and every move 8: a count
  // larger than the journal could hold is damage, not a reason to allocate.
  if (!in.ok() || nfiles > bytes.size() / 44 || ndel > bytes.size() / 8) return false;
  for (uint32_t k = 0; k < nfiles; ++k) {
    FileEntry f;
    f.before.id.dev = in.u64();
    f.before.id.ino = in.u64();
    f.before.size = in.u64();
    in.u64();  // the hash before, never read
    f.hash_after = in.u64();
    if (!get_text(in, &f.path)) return false;
    c->files.push_back(std::move(f));
  }
  for (uint32_t k = 0; k < ndel; ++k) {
    Contents::Move m;
    if (!get_text(in, &m.from) || !get_text(in, &m.to)) return false;
    c->moves.push_back(std::move(m));
  }
  size_t head_end = in.pos();
  if (in.u64() != hash_of(base + kBody1At, head_end - kBody1At) || !in.ok()) return false;
  for (;;) {
    size_t start = in.pos();
    uint32_t tag = in.u32();
    if (!in.ok()) return false;
    if (tag == kTagEnd) {
      uint32_t count = in.u32();
      if (in.u64() != journal_hash(base, start) || !in.ok()) return false;
      if (count != c->ranges.size() || in.pos() != bytes.size()) return false;
      *body_hash = journal_hash(base, bytes.size());
      return true;
    }
    if (tag != kTagRange) return false;
    Range r;
    r.file = in.u32();
    r.off = in.u64();
    uint32_t n = in.u32();
    const uint8_t* old_bytes = in.take(n);
    const uint8_t* new_bytes = in.take(n);
    size_t end = in.pos();
    if (in.u64() != hash_of(base + start, end - start) || !in.ok()) return false;
    if (r.file >= c->files.size()) return false;
    r.old_bytes.assign(old_bytes, old_bytes + n);
    r.new_bytes.assign(new_bytes, new_bytes + n);
    c->ranges.push_back(std::move(r));
  }
}

}  // namespace

Parsed parse_v1(const std::vector<uint8_t>& bytes) {
  Parsed p;
  p.version = 1;
  if (bytes.size() < kBody1At || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
      get32(bytes.data() + 8) != 1)
    return p;
  uint64_t body_hash = 0;
  bool body_ok = parse_body(bytes, &p.contents, &body_hash);
  p.contents.flags = get32(bytes.data() + 12);
  Mark complete = read_mark(bytes.data() + kMark1At, "COMPLETE", body_ok, body_hash);
  Mark committed = read_mark(bytes.data() + kMark2At, "COMMITTD", body_ok, body_hash);
  if (complete == Mark::kGood && committed != Mark::kBad) {
    p.state = committed == Mark::kGood ? Parsed::kCommitted : Parsed::kComplete;
  }
  return p;
}

}  // namespace keldoran::journal
