/*
 * Turns the parts of a journal into bytes and reads a whole journal back, checking it as it goes.
 * A journal is a fixed front (magic, version, flags, two mark slots) and, from kBodyAt, a head,
 * range records and an end record, each closed by a hash. The marks are encoded apart because they
 * carry a hash of the finished body and go into slots the head left as zeros. Reading runs the
 * other way: the body is parsed and hashed first, then the marks are compared with that hash to
 * settle the state.
 */
#include "journal/format.h"

#include <cstring>

#include "journal/codec.h"

namespace keldoran::journal {

namespace {

constexpr char kMagic[8] = {'K', 'E', 'L', 'D', 'J', 'N', 'L', '\n'};

void put_text(std::vector<uint8_t>& out, const std::string& s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// One test covers both reads: when the length is cut off, u32 gives 0 but the reader stays failed,
// so take(0) returns null too. An empty string is valid.
bool get_text(Reader& in, std::string* s) {
  uint32_t n = in.u32();
  const uint8_t* p = in.take(n);
  if (!p) return false;
  s->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

// What a mark slot holds: nothing (zeros), a mark for this body, or
// anything else (a body changed or cut after it was marked, a mark changed).
enum class Mark { kNone, kGood, kBad };
// A slot is 16 bytes, the tag and then the hash. With body_ok false no written mark can be good,
// whatever its hash.
Mark read_mark(const uint8_t* slot, const char* tag, bool body_ok, uint64_t body_hash) {
  static const uint8_t kEmpty[16] = {};
  if (std::memcmp(slot, kEmpty, 16) == 0) return Mark::kNone;
  if (std::memcmp(slot, tag, 8) != 0) return Mark::kBad;
  return body_ok && get64(slot + 8) == body_hash ? Mark::kGood : Mark::kBad;
}

// Reads the body; false when it is cut short or a hash fails.
bool parse_body(const std::vector<uint8_t>& bytes, Contents* c, uint64_t* body_hash) {
  const uint8_t* base = bytes.data();
  Reader in(base, bytes.size(), kBodyAt);
  uint32_t nfiles = in.u32(), ndel = in.u32();
  // Every file entry takes at least 44 bytes and every move 8: a count
  // larger than the journal could hold is damage, not a reason to allocate.
  if (!in.ok() || nfiles > bytes.size() / 44 || ndel > bytes.size() / 8) return false;
  for (uint32_t k = 0; k < nfiles; ++k) {
    FileEntry f;
    f.id.dev = in.u64();
    f.id.ino = in.u64();
    f.length = in.u64();
    f.hash_before = in.u64();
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
  // The position is taken before the stored hash is read, so the hash doesn't cover itself.
  if (in.u64() != hash_of(base + kBodyAt, head_end - kBodyAt) || !in.ok()) return false;
  for (;;) {
    size_t start = in.pos();
    uint32_t tag = in.u32();
    if (!in.ok()) return false;
    if (tag == kTagEnd) {
      uint32_t count = in.u32();
      // This hash stops at the start of the end record, while the one handed back for the marks
      // runs through it, so the two differ.
      if (in.u64() != journal_hash(base, start) || !in.ok()) return false;
      // Bytes after the end record are refused as well as a wrong count.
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
    // A range cut short leaves null pointers here; the ok test must come before the assigns below.
    if (in.u64() != hash_of(base + start, end - start) || !in.ok()) return false;
    // roll_back indexes its open files with this number unchecked.
    if (r.file >= c->files.size()) return false;
    r.old_bytes.assign(old_bytes, old_bytes + n);
    r.new_bytes.assign(new_bytes, new_bytes + n);
    c->ranges.push_back(std::move(r));
  }
}

}  // namespace

// Tags are exactly eight characters, as encode_mark copies eight and read_mark compares eight.
const char kComplete[] = "COMPLETE";
const char kCommitted[] = "COMMITTD";

// Skips the magic and the mark slots, so writing a mark later doesn't change the hash. upto must
// be at least kBodyAt.
uint64_t journal_hash(const uint8_t* bytes, size_t upto) {
  Hash h;
  h.add(bytes + 8, 8);
  h.add(bytes + kBodyAt, upto - kBodyAt);
  return h.value();
}

std::vector<uint8_t> encode_head(const Contents& c) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  put32(out, kVersion);
  put32(out, c.flags);
  out.resize(kBodyAt, 0);
  put32(out, static_cast<uint32_t>(c.files.size()));
  put32(out, static_cast<uint32_t>(c.moves.size()));
  for (const FileEntry& f : c.files) {
    put64(out, f.id.dev);
    put64(out, f.id.ino);
    put64(out, f.length);
    put64(out, f.hash_before);
    put64(out, f.hash_after);
    put_text(out, f.path);
  }
  for (const Contents::Move& m : c.moves) {
    put_text(out, m.from);
    put_text(out, m.to);
  }
  put64(out, hash_of(out.data() + kBodyAt, out.size() - kBodyAt));
  return out;
}

// The length comes from new_bytes; old_bytes must hold at least as many.
std::vector<uint8_t> encode_range(const Range& r) {
  std::vector<uint8_t> out;
  out.reserve(36 + 2 * r.new_bytes.size());
  append_range(out, r.file, r.off, r.old_bytes.data(), r.new_bytes.data(),
               static_cast<uint32_t>(r.new_bytes.size()));
  return out;
}

// Appends 28 + 2n bytes: for n = 100, 20 of fields, 200 of data and 8 of hash, 228 in all. out may
// already hold other records, so the hash begins at start. Neither source may point into out,
// which can move as it grows.
void append_range(std::vector<uint8_t>& out, uint32_t file, uint64_t off, const uint8_t* old_bytes,
                  const uint8_t* new_bytes, uint32_t n) {
  const size_t start = out.size();
  put32(out, kTagRange);
  put32(out, file);
  put64(out, off);
  put32(out, n);
  out.insert(out.end(), old_bytes, old_bytes + n);
  out.insert(out.end(), new_bytes, new_bytes + n);
  put64(out, hash_of(out.data() + start, out.size() - start));
}

std::vector<uint8_t> encode_end(uint32_t ranges, uint64_t body_hash) {
  std::vector<uint8_t> out;
  put32(out, kTagEnd);
  put32(out, ranges);
  put64(out, body_hash);
  return out;
}

std::vector<uint8_t> encode_mark(const char* tag, uint64_t body_hash) {
  std::vector<uint8_t> out(tag, tag + 8);
  put64(out, body_hash);
  return out;
}

// Ignores the marks, so a commit can roll back even when its committed mark is half written.
// c->flags is left as it was, and c may be partly filled on false.
bool read_body(const std::vector<uint8_t>& bytes, Contents* c) {
  uint64_t body_hash = 0;
  return bytes.size() >= kBodyAt && std::memcmp(bytes.data(), kMagic, 8) == 0 &&
         get32(bytes.data() + 8) == kVersion && parse_body(bytes, c, &body_hash);
}

Parsed parse(const std::vector<uint8_t>& bytes) {
  Parsed p;
  // Cut before its marks, or not begun: never marked complete.
  if (bytes.size() < kBodyAt || std::memcmp(bytes.data(), kMagic, 8) != 0) return p;
  uint64_t body_hash = 0;
  bool body_ok = get32(bytes.data() + 8) == kVersion && parse_body(bytes, &p.contents, &body_hash);
  // parse_body doesn't set the flags; journal_hash covers them, so a good mark vouches for them
  // too.
  p.contents.flags = get32(bytes.data() + 12);
  Mark complete = read_mark(bytes.data() + kCompleteAt, kComplete, body_ok, body_hash);
  Mark committed = read_mark(bytes.data() + kCommittedAt, kCommitted, body_ok, body_hash);
  if (complete == Mark::kNone && committed == Mark::kNone) {
    p.state = Parsed::kIncomplete;
    p.contents = {};
  } else if (complete != Mark::kGood || committed == Mark::kBad) {
    // A committed mark without a good complete mark lands here as well.
    p.state = Parsed::kDamaged;
  } else {
    p.state = committed == Mark::kGood ? Parsed::kCommitted : Parsed::kComplete;
  }
  return p;
}

}  // namespace keldoran::journal
