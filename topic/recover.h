// Entering a topic chain that no directory entry leads to into a topic
// directory: a free entry of the directory's block gets a name made from
// the chain's first message, which carries the start number in its last
// four characters, and the chain is marked reached.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

constexpr int kChainNameLength = 29;

// The 29-character entry name (topic name and start number) for a chain
// starting at M; `recovered` chooses the form of recover_chain, otherwise
// that of stranded_chain. buf holds at least 50 characters.
void chain_name(char* buf, uint16_t M, bool recovered);

// Loads the block of directory P into the buffer, unless the buffer holds
// it already (judged when it was loaded; the check of a directory's entries
// asks at every entry). False, with the cache emptied, when it cannot be
// read or is no longer a valid block: then the caller must neither search
// nor change it.
bool read_tdir(Run& r, uint16_t P);  // the reading and judging, always
inline bool load_tdir(Run& r, uint16_t P) { return r.tdirs.curtdir == P || read_tdir(r, P); }

// Enters the chain starting at message M into directory P. True when the
// chain was entered (fix mode) or described (report mode); false when the
// directory has no room or could not be read or written.
bool recover_chain(Run& r, uint16_t P, uint16_t M);
bool stranded_chain(Run& r, uint16_t P, uint16_t M);

}  // namespace keldoran
