// KELDORAN.JNL, the journal of a fix run's commit, and the undo file kept
// from it (version 2; journal/format_v1.cc reads what version 1 left).
//
// Three sectors of 512 bytes, then the body:
//     0  the head: magic "KELDJNL\n"; version (2), 32 bits; flags, 32 bits
//        (1 = an undo file, never an interrupted repair); the body's
//        length and checksum, 64 bits each
//   512  the complete slot, and
//  1024  the committed slot: a tag of 8 bytes, the body's checksum (64), a
//        count of files n (32) and n times a file's length, modification
//        and change times after the run (64 each; an undo file's committed
//        mark only, else n is 0)
// Zeros fill each sector up to its last 8 bytes, the checksum of the 504
// before them, seeded with the sector's offset (so that a slot copied into
// the other's place does not check out).
//  1536  the body: number of files, number of moves (32 bits each); per
//        file its device, inode, length, modification and change times as
//        the run opened it (64 bits each) and its path (length, 32 bits,
//        and the bytes); per move (a file to take away after the commit)
//        its path, then the path it goes to, empty when it is deleted; per
//        changed range, in order of file and offset, the file's number
//        (32), the offset (64), the length n (32), n old bytes and n new
//        bytes; to the body's end.
// Every field is little-endian, every checksum XXH3-64. A path lies
// relative to the journal's directory when the file lies under it (an undo
// file holds absolute paths: it is read from anywhere).
//
// Each slot is written whole when the journal is made, holding "UNMARKED",
// and marking overwrites it with "COMPLETE" or "COMMITTD". So only a head
// and a complete slot that check out, the slot unmarked, prove that the
// journal was never marked complete; a slot cut, zeroed or changed is
// damage, never "not yet".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::journal {

constexpr char kName[] = "KELDORAN.JNL";
// The name the journal is written under, beside it, before it is whole.
constexpr char kNewName[] = "KELDORAN.JNL.new";
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFlagUndo = 1;
constexpr size_t kSector = 512;
constexpr size_t kCompleteAt = 512;
constexpr size_t kCommittedAt = 1024;
constexpr size_t kBodyAt = 1536;
// An undo file's committed mark holds at most this many files' stamps.
constexpr size_t kMaxStamped = 16;

struct FileEntry {
  FileStamp before;  // as the run opened it (version 1: device, inode and length)
  std::string path;
  uint64_t hash_after = 0;  // version 1 only: FNV-1a of the content after the run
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

// The body's first part: the files and the moves.
std::vector<uint8_t> encode_files(const Contents& c);
// One range record, added at the end of out.
void append_range(std::vector<uint8_t>& out, uint32_t file, uint64_t off, const uint8_t* old_bytes,
                  const uint8_t* new_bytes, uint32_t n);
// The three sectors before the body of that length and checksum, both
// slots unmarked.
std::vector<uint8_t> encode_head(uint32_t flags, uint64_t body_length, uint64_t body_hash);
// A mark for the slot at `at` (kCompleteAt or kCommittedAt): one sector.
std::vector<uint8_t> encode_mark(size_t at, uint64_t body_hash,
                                 const std::vector<FileStamp>& after = {});
// A whole journal of c in memory, marked up to committed.
std::vector<uint8_t> encode_whole(const Contents& c, bool complete, bool committed,
                                  const std::vector<FileStamp>& after = {});

// A journal, taken apart.
struct Parsed {
  enum State {
    kIncomplete,  // its own head proves it never marked complete
    kComplete,    // marked complete, not committed: to be rolled back
    kCommitted,   // every change made; moves may be outstanding
    kDamaged,     // anything else: it cannot be told what was applied
  } state = kDamaged;
  uint32_t version = 0;
  Contents contents;
  std::vector<FileStamp> after;  // an undo file's stamps after the run
};
Parsed parse(const std::vector<uint8_t>& bytes);
// The head and body of a version 2 journal alone, whatever its slots hold
// (a mark half written changes nothing of what it holds); false when they
// do not check out.
bool read_body(const std::vector<uint8_t>& bytes, Contents* c);
// Version 1 (journal/format_v1.cc).
Parsed parse_v1(const std::vector<uint8_t>& bytes);

}  // namespace keldoran::journal
