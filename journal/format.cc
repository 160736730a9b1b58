/*
 * Lays a journal out as bytes and takes such bytes apart again. Writing goes from the body
 * outwards: the files, moves and ranges are encoded first, because the head and both slots carry
 * the body's checksum. Reading goes the other way, from the head to the slots and then the body,
 * and a later part is looked at only when the earlier ones check out. That shared checksum ties a
 * mark to one body, so a mark from another journal is refused.
 */
#include "journal/format.h"

#include <cstring>

#include "journal/codec.h"

namespace keldoran::journal {

namespace {

// Version 1 opens with the same 8 bytes; the version number after them tells the two apart.
constexpr char kMagic[8] = {'K', 'E', 'L', 'D', 'J', 'N', 'L', '\n'};
constexpr char kUnmarked[] = "UNMARKED";
// Each sector's checksum, over every byte of the sector before it, is its
// last 8 bytes.
constexpr size_t kSumAt = kSector - 8;

// A sector of the fields in out, zeros after them, and its checksum.
void seal(std::vector<uint8_t>& out, uint64_t seed) {
  // The resize pads short fields but would also cut long ones: a slot with 16 stamps takes 20 + 16
  // * 24 = 404 of the 504 bytes, so it fits.
  out.resize(kSumAt, 0);
  put64(out, checksum(out.data(), kSumAt, seed));
}
// The seed must be the offset the sector was sealed with: 0, 512 or 1024.
bool sealed(const uint8_t* sector, uint64_t seed) {
  return checksum(sector, kSumAt, seed) == get64(sector + kSumAt);
}

void put_text(std::vector<uint8_t>& out, const std::string& s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

const char* tag_of(size_t at) { return at == kCompleteAt ? "COMPLETE" : "COMMITTD"; }

std::vector<uint8_t> encode_slot(size_t at, const char* tag, uint64_t body_hash,
                                 const std::vector<FileStamp>& after) {
  std::vector<uint8_t> out(tag, tag + 8);
  put64(out, body_hash);
  put32(out, static_cast<uint32_t>(after.size()));
  for (const FileStamp& s : after) {
    put64(out, s.size);
    put64(out, static_cast<uint64_t>(s.mtime_ns));
    put64(out, static_cast<uint64_t>(s.ctime_ns));
  }
  seal(out, at);
  return out;
}

// What a slot holds: "UNMARKED" or its mark for this body, both checking
// out, or anything else.
enum class Slot { kUnmarked, kMarked, kBad };
// Sets *after only when the slot is marked, so it is untouched by an unmarked or bad one.
Slot read_slot(const uint8_t* p, size_t at, uint64_t body_hash, std::vector<FileStamp>* after) {
  Reader in(p, kSector);
  const uint8_t* tag = in.take(8);
  uint64_t hash = in.u64();
  uint32_t n = in.u32();
  // The count is used before the checksum has been verified, so it is bounded first: a damaged one
  // must not size the allocation.
  if (n > kMaxStamped) return Slot::kBad;
  std::vector<FileStamp> stamps(n);
  for (FileStamp& s : stamps) {
    s.size = in.u64();
    s.mtime_ns = static_cast<int64_t>(in.u64());
    s.ctime_ns = static_cast<int64_t>(in.u64());
  }
  if (!sealed(p, at) || hash != body_hash) return Slot::kBad;
  // An unmarked slot that carries stamps is not one encode_head writes; it falls through to the
  // tag test and is bad.
  if (std::memcmp(tag, kUnmarked, 8) == 0 && n == 0) return Slot::kUnmarked;
  if (std::memcmp(tag, tag_of(at), 8) != 0) return Slot::kBad;
  if (after) *after = std::move(stamps);
  return Slot::kMarked;
}

// Reads the body; false when it does not hold exactly what its head says.
bool parse_body(const uint8_t* p, size_t n, Contents* c) {
  Reader in(p, n);
  uint32_t nfiles = in.u32(), nmoves = in.u32();
  // Every file entry takes at least 44 bytes and every move 8: a count
  // larger than the body could hold is damage, not a reason to allocate.
  if (!in.ok() || nfiles > n / 44 || nmoves > n / 8) return false;
  for (uint32_t k = 0; k < nfiles; ++k) {
    FileEntry f;
    f.before.id.dev = in.u64();
    f.before.id.ino = in.u64();
    f.before.size = in.u64();
    f.before.mtime_ns = static_cast<int64_t>(in.u64());
    f.before.ctime_ns = static_cast<int64_t>(in.u64());
    if (!get_text(in, &f.path)) return false;
    c->files.push_back(std::move(f));
  }
  for (uint32_t k = 0; k < nmoves; ++k) {
    Contents::Move m;
    if (!get_text(in, &m.from) || !get_text(in, &m.to)) return false;
    c->moves.push_back(std::move(m));
  }
  // Ranges have no count of their own: they run to the body's last byte, and a record cut short
  // there fails the whole body.
  while (in.ok() && in.pos() < n) {
    Range r;
    r.file = in.u32();
    r.off = in.u64();
    uint32_t len = in.u32();
    const uint8_t* old_bytes = in.take(len);
    const uint8_t* new_bytes = in.take(len);
    // Checked before the two pointers are read from, and so that later code can index files by
    // r.file: with 2 files, number 2 is refused.
    if (!in.ok() || r.file >= c->files.size()) return false;
    r.old_bytes.assign(old_bytes, old_bytes + len);
    r.new_bytes.assign(new_bytes, new_bytes + len);
    c->ranges.push_back(std::move(r));
  }
  return in.ok();
}

}  // namespace

std::vector<uint8_t> encode_files(const Contents& c) {
  std::vector<uint8_t> out;
  put32(out, static_cast<uint32_t>(c.files.size()));
  put32(out, static_cast<uint32_t>(c.moves.size()));
  for (const FileEntry& f : c.files) {
    put64(out, f.before.id.dev);
    put64(out, f.before.id.ino);
    put64(out, f.before.size);
    put64(out, static_cast<uint64_t>(f.before.mtime_ns));
    put64(out, static_cast<uint64_t>(f.before.ctime_ns));
    put_text(out, f.path);
  }
  for (const Contents::Move& m : c.moves) {
    put_text(out, m.from);
    put_text(out, m.to);
  }
  return out;
}

// Neither old_bytes nor new_bytes may point into out, since the resize can move its storage.
void append_range(std::vector<uint8_t>& out, uint32_t file, uint64_t off, const uint8_t* old_bytes,
                  const uint8_t* new_bytes, uint32_t n) {
  // Some 38,000 records on a damaged full base: the fields laid into room
  // made once, not pushed a byte at a time.
  const size_t at = out.size();
  // 16 is the file number, offset and length (4 + 8 + 4), so a range of 2 bytes adds 20.
  out.resize(at + 16 + 2 * size_t{n});
  uint8_t* p = out.data() + at;
  for (int s = 0; s < 32; s += 8) *p++ = static_cast<uint8_t>(file >> s);
  for (int s = 0; s < 64; s += 8) *p++ = static_cast<uint8_t>(off >> s);
  for (int s = 0; s < 32; s += 8) *p++ = static_cast<uint8_t>(n >> s);
  std::memcpy(p, old_bytes, n);
  std::memcpy(p + n, new_bytes, n);
}

// Returns exactly kBodyAt bytes, so the body can follow directly. The fields land at 8 (version),
// 12 (flags), 16 (length) and 24 (checksum), where the readers take them.
std::vector<uint8_t> encode_head(uint32_t flags, uint64_t body_length, uint64_t body_hash) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  put32(out, kVersion);
  put32(out, flags);
  put64(out, body_length);
  put64(out, body_hash);
  seal(out, 0);
  for (size_t at : {kCompleteAt, kCommittedAt}) {
    std::vector<uint8_t> slot = encode_slot(at, kUnmarked, body_hash, {});
    out.insert(out.end(), slot.begin(), slot.end());
  }
  return out;
}

std::vector<uint8_t> encode_mark(size_t at, uint64_t body_hash,
                                 const std::vector<FileStamp>& after) {
  return encode_slot(at, tag_of(at), body_hash, after);
}

std::vector<uint8_t> encode_whole(const Contents& c, bool complete, bool committed,
                                  const std::vector<FileStamp>& after) {
  std::vector<uint8_t> body = encode_files(c);
  // The length of new_bytes serves for both halves, so old_bytes must hold at least as many.
  for (const Range& r : c.ranges)
    append_range(body, r.file, r.off, r.old_bytes.data(), r.new_bytes.data(),
                 static_cast<uint32_t>(r.new_bytes.size()));
  uint64_t hash = checksum(body.data(), body.size());
  std::vector<uint8_t> out = encode_head(c.flags, body.size(), hash);
  // Overwrites a whole sector in place, so the body's offset stays the same whichever marks are
  // set.
  auto mark = [&](size_t at, const std::vector<FileStamp>& stamps) {
    std::vector<uint8_t> m = encode_mark(at, hash, stamps);
    std::copy(m.begin(), m.end(), out.begin() + static_cast<long>(at));
  };
  if (complete) mark(kCompleteAt, {});
  if (committed) mark(kCommittedAt, after);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool read_body(const std::vector<uint8_t>& bytes, Contents* c) {
  const uint8_t* head = bytes.data();
  // The size is tested first, which keeps every fixed offset below inside the buffer.
  if (bytes.size() < kBodyAt || std::memcmp(head, kMagic, 8) != 0 || !sealed(head, 0) ||
      get32(head + 8) != kVersion)
    return false;
  uint64_t body_length = get64(head + 16), body_hash = get64(head + 24);
  c->flags = get32(head + 12);
  // The length must match exactly, so bytes added after the body are refused like missing ones,
  // and the checksum never runs past the end.
  return body_length == bytes.size() - kBodyAt &&
         checksum(head + kBodyAt, body_length) == body_hash &&
         parse_body(head + kBodyAt, body_length, c);
}

// The state starts as kDamaged, so each early return of p reports damage unless a state was set
// before it.
Parsed parse(const std::vector<uint8_t>& bytes) {
  Parsed p;
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 8) != 0) return p;
  const uint8_t* head = bytes.data();
  // Version 1 has to branch off here, before its bytes are held to the sector checksums of version
  // 2.
  if (get32(head + 8) == 1) return parse_v1(bytes);
  // A head that does not check out says nothing, not even its version.
  if (bytes.size() < kBodyAt || !sealed(head, 0)) return p;
  p.version = get32(head + 8);
  if (p.version != kVersion) return p;
  p.contents.flags = get32(head + 12);
  uint64_t body_hash = get64(head + 24);
  Slot complete = read_slot(head + kCompleteAt, kCompleteAt, body_hash, nullptr);
  Slot committed = read_slot(head + kCommittedAt, kCommittedAt, body_hash, &p.after);
  if (complete == Slot::kUnmarked && committed == Slot::kUnmarked) {
    // Never marked complete: nothing of it was applied, whatever its body.
    p.state = Parsed::kIncomplete;
    return p;
  }
  // A committed mark without a complete one ends here as damage, while complete with committed
  // still unmarked goes on and becomes kComplete.
  if (complete != Slot::kMarked || committed == Slot::kBad) return p;
  if (!read_body(bytes, &p.contents)) return p;
  // Stamps belong to files by position, so there must be one for each file or none at all.
  if (!p.after.empty() && p.after.size() != p.contents.files.size()) return p;
  // A slot stores only length and times; device and inode come from the file entry at the same
  // position.
  for (size_t i = 0; i < p.after.size(); ++i) p.after[i].id = p.contents.files[i].before.id;
  p.state = committed == Slot::kMarked ? Parsed::kCommitted : Parsed::kComplete;
  return p;
}

}  // namespace keldoran::journal
