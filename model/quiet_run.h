// A stretch of ordinary records, handled by the scan's own loop in the read
// chunk.
//
// Passes 1, 2 and 4 handle most records in a tight loop that calls no
// function, so that the tables and the record's fields stay in registers;
// a record that needs anything more (a report line, a repair, a look-up)
// is left to the pass's full step. The loop takes only records already in
// the read chunk, and stops before the record at which the progress
// counter would next look at the terminal: for every record before that
// one, the counter would only have checked whether a signal asks the run
// to stop, which the loop does itself. The scan and the counter are then
// moved on past the records the loop took.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linux/console.h"
#include "model/header.h"
#include "model/stream.h"

namespace keldoran {

// Hands the records from physical number `from` on to take(h, from, end):
// at most `room` of them, and only those in the read chunk before the
// counter's next look at the terminal. take handles them from the one at h
// (number from) on, stops at the first it leaves to the full step, or at
// end, and returns that record's number. The scan and the counter are
// moved past the records taken. Returns the number of the first one left.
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
