// Generated message bases for property tests, fuzz seeds and benchmarks.
//
// generate() builds, from a seed alone, a base of any size up to 65534
// records as a real board has it: strictly rising numbers, boards with one
// valid topic directory each that lists the board's topic chains, topic
// chains tied both ways (the first message's tblink naming the directory),
// reply chains whose blink and flink answer each other with repnum and
// HF_REPLY, users whose waiting chains hold exactly the waiting mail
// addressed to them, and an enclosure file EM<n> for every HF_ENCLOSED bit.
// With a damage rate, faults of the chosen kinds are then put in; every
// fault is logged and the records it can reach are noted, so that a test can
// tell a repair of damage from a change to a record that nothing damaged.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace keldoran::gen {

// Kinds of fault, as bits.
enum Kind : uint32_t {
  K_NUMBERS = 1 << 0,     // holes, 65535, duplicates, numbers out of sequence
  K_BOARDS = 1 << 1,      // board 0 or above 63
  K_FALSE_TDIR = 1 << 2,  // TF_TDIR without a valid block, a broken block
  K_HEADERS = 1 << 3,     // too few NULs in the name area, bad date or time
  K_RANGE = 1 << 4,       // link fields that point the wrong way or too far
  K_DUP_CLAIM = 1 << 5,   // two messages claiming one link target
  K_UNANSWERED = 1 << 6,  // a link whose partner does not answer it
  K_UNLISTED = 1 << 7,    // a chain its directory does not list
  K_STRANDED = 1 << 8,    // a chain that no directory reaches
  K_TDIR_ENTRY = 1 << 9,  // directory entries out of range, mid-chain, bad digits
  K_WAITING = 1 << 10,    // crossed and misfiled waiting chains, dangling heads
  K_CYCLE = 1 << 11,      // loops in topic walks and waiting chains
  K_ENCLOSURE = 1 << 12,  // orphaned enclosure files, phantom bits
  K_ALL = (1 << 13) - 1,
};
constexpr int kKindCount = 13;

// The name of one kind bit ("numbers", "boards", ...).
const char* kind_name(uint32_t kind);
// "numbers,range" or "all" to bits; false on an unknown name.
bool parse_kinds(const std::string& list, uint32_t* kinds);

struct Options {
  uint64_t seed = 1;
  unsigned records = 1000;  // 0 to 65534
  double damage = 0;        // chance per record of one fault
  uint32_t kinds = K_ALL;
  double enclosed = 0.05;  // share of messages with an enclosed file
  // Boards given a topic directory, of those the records are on (the
  // others' messages carry no topic links): every board by default, as
  // most bases have it; a few, as on a base where most boards have none.
  unsigned directories = 63;
};

struct Fault {
  unsigned phys;  // the record it was put in (0: none, e.g. a user record)
  uint32_t kind;
  std::string what;
};

struct Base {
  std::vector<uint8_t> hdr;    // MSGHDR.BBS
  std::vector<uint8_t> txt;    // MSG.BBS
  std::vector<uint8_t> users;  // USERLOG.BBS
  // Enclosure directory entries (names inside kEnclosureDir), with contents.
  std::vector<std::pair<std::string, std::string>> enclosures;
  // The physical number whose topic directory block comes next in MSG.BBS.
  std::vector<unsigned> block_owners;
  std::vector<Fault> faults;
  // Physical numbers a repair of the faults may legitimately touch.
  std::set<unsigned> reach;
  // User numbers whose record a repair may touch.
  std::set<unsigned> reach_users;

  unsigned records() const { return static_cast<unsigned>(hdr.size() / 128); }
};

constexpr const char* kEnclosureDir = "enc";

Base generate(const Options& o);

// Writes MSGHDR.BBS, MSG.BBS, USERLOG.BBS and the enclosure directory into
// dir (which must exist). Throws std::runtime_error when it cannot.
void write_base(const Base& b, const std::string& dir);

// The base in the readable description language of the test cases, so that
// a base that shows a fault becomes a .case file.
std::string describe(const Base& b);

}  // namespace keldoran::gen
