// Whether the scans take their fast paths: the runs of usual records in
// Passes 1, 2 and 4, the chains of a directory marked together, and the
// records passed over eight at a time in the directory check and Pass 3.
// Each fast path must give what the full path gives, record for record; a
// build made with KELDORAN_FAST_PATHS=OFF sends every record down the full
// path, so that the two can be held against each other. Nothing a user
// types reaches it.
#pragma once

#ifndef KELDORAN_FAST_PATHS
#define KELDORAN_FAST_PATHS 1
#endif

namespace keldoran {

inline constexpr bool kFastPaths = KELDORAN_FAST_PATHS != 0;

}  // namespace keldoran
