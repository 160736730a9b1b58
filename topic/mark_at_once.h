// The marking of many topic chains at once, for a directory's entries: the
// walks of mark_topic interleaved, so that the loads of one chain's steps
// overlap those of the others in place of waiting on each other.
//
// A step of a walk is two loads that depend on each other (the record that
// carries a message, then the message after it), into tables of a base's
// size: one walk at a time spends most of its time waiting on them. Several
// walks under way at once have the next loads of each in flight together.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

// The most chains one call takes: the entries of one directory.
constexpr int kChainsAtOnce = 64;

// Marks the chains of messages starts[0] to starts[n - 1] (n at most
// kChainsAtOnce), as mark_topic on each of them in turn would, when that
// is only a matter of marking: no walk meets a message marked already
// (before the call, by a walk of its own or by another chain of the call),
// and so none has to go on as a Walk, the slower way that finds and reports
// a loop. Then the marks and the step count are those of the walks one
// after another, and the result is true. Otherwise the result is false,
// with every mark the call set taken back and no step counted: the caller
// walks the chains one after another. A start of 0 marks nothing. No
// report line, not even a trace.
bool mark_topics(Run& r, const uint16_t* starts, int n);

}  // namespace keldoran
