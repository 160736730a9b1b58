// The topic link primitives: walking a topic chain in the working index, and
// rewriting the topic links (tblink, tflink) of one header in place.
//
// A chain's successor entries (msg_tblink) lead from each message to the one
// after it; its predecessor entries (msg_tflink) back to the one before it,
// and from its first message to the directory that lists it. The walks take
// message numbers, the patches physical numbers.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

// Marks message M and every message after it in its chain BD_REACHED.
// mark_topic(0) marks nothing.
void mark_topic(Run& r, uint16_t M);

// The physical number of the last message of M's chain, following
// successors from M (M's own when it has none).
uint16_t end_chain(Run& r, uint16_t M);

// Set the tblink (fix_tblink) or tflink (fix_tflink) of record P to message
// M, in the file and in the working index. Report mode only counts. No
// report line but the debug trace; a write that fails is reported as not
// written and not counted. Physical number 0 writes nothing but counts.
// True unless a write failed.
bool fix_tblink(Run& r, uint16_t P, uint16_t M);
bool fix_tflink(Run& r, uint16_t P, uint16_t M);

// Clears both topic links of record P in the file (not in the working
// index), with its report line. Ignores P 0 and a record without a number.
void zero_topic(Run& r, uint16_t P);

}  // namespace keldoran
