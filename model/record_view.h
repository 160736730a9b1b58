// What Stream::view and RecordScan::next show: bytes where they lie in the
// stream, valid until the next read, view, write or close of the stream (or
// the next record of the scan), and no longer.
//
// In the default build a view is a plain pointer. In the checked build (the
// sanitizer and fuzz builds, KELDORAN_CHECK_VIEWS) it also carries the
// stream's count of those calls as it was when the view was made, and every
// use compares the two: a pass that keeps a view past a call that may have
// replaced its bytes stops the run there, where a plain pointer would go on
// reading whatever the chunk holds by then.
#pragma once

#include <cstdint>

namespace keldoran {

#if KELDORAN_CHECK_VIEWS

// Stops the run: a view was used after a later call on its stream.
[[noreturn]] void stale_record_view();

class RecordView {
 public:
  RecordView() = default;
  // Bytes that are not the stream's (a copy of the record): never stale.
  RecordView(const uint8_t* p) : p_(p) {}  // NOLINT: as a pointer converts
  // Every use of the bytes goes through here.
  operator const uint8_t*() const {
    if (calls_ && *calls_ != seen_) stale_record_view();
    return p_;
  }

 private:
  friend class Stream;
  friend class RecordScan;
  RecordView(const uint8_t* p, const uint64_t* calls) : p_(p), calls_(calls), seen_(*calls) {}

  const uint8_t* p_ = nullptr;
  const uint64_t* calls_ = nullptr;  // the stream's count of calls
  uint64_t seen_ = 0;                // its value when the view was made
};

#else

using RecordView = const uint8_t*;

#endif

}  // namespace keldoran
