// A run of usual records, taken by a scan's own loop in the read chunk.
//
// Passes 1, 2 and 4 take most records by a loop that makes no call, so
// that their tables and a record's fields stay in registers, and leave any
// record that needs more to the pass's step in full. The loop runs over the
// records already in the chunk, and no further than the next counter call
// that would do more than poll the stop flag; the scan and the countdown
// then step past what it took, together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linux/console.h"
#include "model/header.h"
#include "model/stream.h"

namespace keldoran {

// Takes records from physical number `from` on, at most `room` of them,
// by take(h, from, end), which goes from the record at h (number from) to
// the first it leaves, or end, and returns that number. The scan and the
// console are stepped past the records taken. Returns the first number
// left.
template <class Take>
[[gnu::always_inline]] inline size_t take_quiet_run(RecordScan& scan, Console& console, size_t from,
                                                    size_t room, Take take) {
  const uint8_t* h;
  size_t n = scan.ahead(&h, kHeaderSize);
  n = console.quiet_ahead(n < room ? n : room);
  size_t reached = take(h, from, from + n);
  scan.skip((reached - from) * kHeaderSize);
  console.count_quiet(static_cast<uint32_t>(reached - from));
  return reached;
}

}  // namespace keldoran
