// KELDORAN.JNL, the journal of a fix run's commit, and the undo file kept
// from it.
//
//   0  magic "KELDJNL\n"
//   8  version (1), 32 bits
//  12  flags, 32 bits: 1 = an undo file, never an interrupted repair
//  16  the complete mark: "COMPLETE" and the hash of the body, once the
//      body is on disk; zeros before
//  32  the committed mark: "COMMITTD" and the hash of the body, once every
//      change has reached its file; zeros before
//  48  the body:
//      number of files, number of moves (32 bits each);
//      per file: device, inode, length and the hash of its whole content
//      before the run, then after it (0 until known), 64 bits each; the
//      length of its absolute path (32 bits) and the path;
//      per move (a file to take away after the commit): the length of its
//      path (32 bits) and the path, then the same of the path it goes to,
//      empty when it is deleted;
//      the hash of all of the above (64 bits);
//      per changed range, in order of file and offset: tag 1, the file's
//      number (32), the offset (64), the length n (32), n old bytes, n new
//      bytes, and the hash of the record (64);
//      tag 2, the number of ranges (32), and the journal hash of all
//      before it (64).
// Every field is little-endian. A hash is 64-bit FNV-1a; the journal hash
// up to a point covers the version and flags and the body up to there (all
// but the magic and the marks), and a mark holds the journal hash of the
// whole journal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::journal {

constexpr char kName[] = "KELDORAN.JNL";
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFlagUndo = 1;
constexpr size_t kCompleteAt = 16;
constexpr size_t kCommittedAt = 32;
constexpr size_t kBodyAt = 48;
constexpr uint32_t kTagRange = 1;
constexpr uint32_t kTagEnd = 2;

struct FileEntry {
  FileId id;
  uint64_t length = 0;
  uint64_t hash_before = 0;
  uint64_t hash_after = 0;
  std::string path;
};

struct Range {
  uint32_t file = 0;
  uint64_t off = 0;
  std::vector<uint8_t> old_bytes, new_bytes;
};

struct Contents {
  uint32_t flags = 0;
  std::vector<FileEntry> files;
  struct Move {
    std::string from, to;  // to empty: deleted
    bool operator==(const Move&) const = default;
  };
  std::vector<Move> moves;
  std::vector<Range> ranges;
};

// The bytes from offset 0 up to the first range: magic, version, flags,
// empty marks and the body's head with its hash.
std::vector<uint8_t> encode_head(const Contents& c);
// One range record.
std::vector<uint8_t> encode_range(const Range& r);
// The same record of n old and n new bytes, added at the end of out.
void append_range(std::vector<uint8_t>& out, uint32_t file, uint64_t off, const uint8_t* old_bytes,
                  const uint8_t* new_bytes, uint32_t n);
// The journal hash of bytes[0, upto).
uint64_t journal_hash(const uint8_t* bytes, size_t upto);
// The closing record; body_hash is the journal hash up to it.
std::vector<uint8_t> encode_end(uint32_t ranges, uint64_t body_hash);
// A mark ("COMPLETE" or "COMMITTD") for a body of that hash.
std::vector<uint8_t> encode_mark(const char* tag, uint64_t body_hash);
extern const char kComplete[];
extern const char kCommitted[];

// A whole journal, taken apart.
struct Parsed {
  enum State {
    kIncomplete,  // no complete mark: nothing of it was ever applied
    kComplete,    // marked complete, not committed: to be rolled back
    kCommitted,   // every change made; moves may be outstanding
    kDamaged,     // marked complete, yet its bytes do not check out
  } state = kIncomplete;
  Contents contents;
};
Parsed parse(const std::vector<uint8_t>& bytes);
// The body alone, whatever the marks say; false when it does not check out.
bool read_body(const std::vector<uint8_t>& bytes, Contents* c);

}  // namespace keldoran::journal
