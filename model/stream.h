// An open data file as the passes see it: a position, sequential reads from
// it, seeks, and writes at it, like a stdio stream opened "r+b".
//
// Underneath, reads that go on where the last one ended (and a record
// scan's, from its first record on) are served from a chunk read ahead with
// one positional read, and every write is one positional write that also
// refreshes the chunk. A pass that reads the header file front to back and
// patches records as it goes therefore costs a read call per chunk and a
// write call per patch, while every primitive keeps the plain
// remember-seek-read-write-seek-back discipline.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "linux/file.h"
#include "model/record_view.h"

namespace keldoran {

class RecordScan;

class Stream {
 public:
  static constexpr size_t kChunk = 64 * 1024;

  Stream() = default;
  // chunk: how much one read ahead fetches; a file read in blocks of its
  // own (the text file's directory blocks) gains nothing from more.
  explicit Stream(std::unique_ptr<File> f, size_t chunk = kChunk)
      : file_(std::move(f)), chunk_size_(chunk) {}

  void close() {
    called();
    file_.reset();
    chunk_.reset();
    chunk_len_ = 0;
    chunk_replaced();
  }

  uint64_t tell() const { return pos_; }
  // Positional access cannot fail to position; a seek always succeeds.
  void seek(uint64_t pos) { pos_ = pos; }

  // Reads up to n bytes at the position and advances by what was read.
  // Returns the count, or -1 on an I/O error (the position stays).
  ssize_t read(void* buf, size_t n) {
    called();
    // The common case, inline: the bytes are in the chunk.
    if (pos_ >= chunk_start_ && pos_ + n <= chunk_start_ + chunk_len_ && file_) {
      std::memcpy(buf, chunk_.get() + (pos_ - chunk_start_), n);
      pos_ += n;
      last_read_end_ = pos_;
      return static_cast<ssize_t>(n);
    }
    return read_slow(buf, n);
  }
  // Reads n bytes at the position as read() does, but shows them where they
  // are instead of copying them: *at is set to the bytes, in the chunk or,
  // for a read the chunk cannot serve, in a buffer of the stream. They stay
  // valid until the next read, view, write or close of the stream, no
  // longer: a read may replace them, and a write may leave them as they
  // were or change them to what it wrote. A scan that repairs the record
  // it looks at copies it first. The checked build holds every use of a
  // view to this (record_view.h). Returns the count, or -1 on an I/O error.
  ssize_t view(RecordView* at, size_t n) {
    called();
#if KELDORAN_CHECK_VIEWS
    const uint8_t* p = nullptr;
    ssize_t got = view(&p, n, false);
    *at = RecordView(p, &checks_.calls);
    return got;
#else
    return view(at, n, false);
#endif
  }
  // Writes n bytes at the position and advances; returns n, or -1 on error.
  ssize_t write(const void* buf, size_t n);

  int64_t length() { return file_ ? file_->length() : -1; }
  // Syncs the file if anything was written to it; 0 when nothing to do.
  int sync_if_written();
  // Reads that failed with an I/O error (not an end of file), and the errno
  // of the last: a scan that stopped on one did not see the whole file.
  int read_errors() const { return read_errors_; }
  int read_errno() const { return read_errno_; }

 private:
  // The reads the chunk cannot serve. scanning: the read is a scan's (a
  // RecordScan's), which goes on front to back from it, so that the chunk
  // is read from there on even where the read goes on from no other (the
  // scan's first record): the scan's chunks then start where the file's
  // pages do, and its first record costs no read of its own.
  ssize_t read_slow(void* buf, size_t n, bool scanning = false);
  ssize_t view(const uint8_t** at, size_t n, bool scanning) {
    if (pos_ >= chunk_start_ && pos_ + n <= chunk_start_ + chunk_len_ && file_) {
      *at = chunk_.get() + (pos_ - chunk_start_);
      pos_ += n;
      last_read_end_ = pos_;
      return static_cast<ssize_t>(n);
    }
    return view_slow(at, n, scanning);
  }
  ssize_t view_slow(const uint8_t** at, size_t n, bool scanning);
  void note_short_read(uint64_t end);

  friend class RecordScan;

  // The scan that keeps to the chunk (RecordScan), if one does: it is told
  // to leave the chunk whenever the chunk is refilled or dropped, so that
  // it never shows bytes the chunk no longer holds. A stream that is moved
  // has no scan keeping to it, nor has the one moved from.
  struct ScanSlot {
    RecordScan* scan = nullptr;
    ScanSlot() = default;
    ScanSlot(ScanSlot&& o) noexcept { o.leave(); }
    ScanSlot& operator=(ScanSlot&& o) noexcept {
      leave();
      o.leave();
      return *this;
    }
    ~ScanSlot() { leave(); }
    void leave();
  };
  // Whatever the chunk held is gone: the scan on it goes back to the stream.
  void chunk_replaced() { scan_.leave(); }

#if KELDORAN_CHECK_VIEWS
  // The checked build's count of the calls that end the views (a read, a
  // view, a write, a close, a scan's next record), and of the scans alive
  // that hold a reference to this stream. A stream assigned over goes on
  // under its scans (they read the new file); one destroyed or moved from
  // while a scan of it is alive stops the run. Either way its views end.
  struct Checks {
    uint64_t calls = 0;
    int scans = 0;
    Checks() = default;
    Checks(Checks&& o) noexcept { o.left(); }
    Checks& operator=(Checks&& o) noexcept {
      ++calls;
      o.left();
      return *this;
    }
    ~Checks() { left(); }
    // Stops the run when a scan of the stream is alive; else ends its views.
    void left();
  };
  Checks checks_;
  void called() { ++checks_.calls; }
#else
  void called() {}
#endif

  struct FreeChunk {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  std::unique_ptr<File> file_;
  uint64_t pos_ = 0;
  uint64_t last_read_end_ = UINT64_MAX;
  size_t chunk_size_ = kChunk;
  // The read-ahead chunk, page-aligned: the kernel copies into a buffer that
  // begins a few bytes past a page boundary (where the C library's malloc
  // puts large blocks) several times slower. Made at the first read ahead.
  std::unique_ptr<uint8_t[], FreeChunk> chunk_;
  size_t chunk_len_ = 0;  // bytes of the chunk that hold the file
  uint64_t chunk_start_ = 0;
  ScanSlot scan_;
  std::vector<uint8_t> spare_;  // what view() shows when the chunk cannot serve
  bool written_ = false;
  int read_errors_ = 0;
  int read_errno_ = 0;
  int64_t known_length_ = -1;  // the file's length when a read last fell short
};

}  // namespace keldoran

namespace keldoran {

// A pass's way through the header file front to back, a record at a time,
// each shown where it lies in the stream's chunk (Stream::view). The next
// record of the chunk is found without asking the stream, so that the step
// from one record to the next is a pointer and a bound: the scan keeps to
// the chunk it saw until it reaches the chunk's end, or until the stream
// tells it to leave (it refilled or dropped the chunk, as a read elsewhere
// may), and only then goes back to the stream. One scan at a time keeps to
// a stream's chunk; another that comes to it takes its place, and the first
// goes back to the stream at its next record. Writes through the stream
// keep the chunk equal to the file, so a record a pass has repaired shows
// its new bytes. The stream's own position is left wherever the last call
// on it put it: a pass that scans reads no other way.
#if KELDORAN_CHECK_VIEWS
// Stops the run: a scan showed records from a chunk its stream no longer
// holds it to.
[[noreturn]] void scan_off_its_stream();
#endif

class RecordScan {
 public:
  RecordScan(Stream& s, uint64_t from) : s_(s), origin_(from) {
#if KELDORAN_CHECK_VIEWS
    ++s_.checks_.scans;
#endif
  }
  ~RecordScan() {
    if (s_.scan_.scan == this) s_.scan_.scan = nullptr;
#if KELDORAN_CHECK_VIEWS
    --s_.checks_.scans;
#endif
  }
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // The next n bytes, as Stream::view; they stay valid until the next call
  // of next() or the next read, view, write or close of the stream.
  ssize_t next(RecordView* at, size_t n) {
#if KELDORAN_CHECK_VIEWS
    // The scan keeps to the chunk only as the one the stream would tell to
    // leave it.
    if (next_ && s_.scan_.scan != this) scan_off_its_stream();
    s_.called();
    const uint8_t* p = nullptr;
    ssize_t got = next_in(&p, n);
    *at = RecordView(p, &s_.checks_.calls);
    return got;
#else
    return next_in(at, n);
#endif
  }

 private:
  ssize_t next_in(const uint8_t** at, size_t n) {
    // The end of the record against the end of the chunk, as addresses: the
    // sum is what the next record then starts at, and a scan off the chunk
    // (both null) always fails the test.
    if (reinterpret_cast<uintptr_t>(next_) + n <= reinterpret_cast<uintptr_t>(end_)) [[likely]] {
      *at = next_;
      next_ += n;
      return static_cast<ssize_t>(n);
    }
    Shown shown = refill(n);
    *at = shown.at;
    return shown.got;
  }

 public:
  // The whole records of n bytes that follow in the chunk the scan keeps
  // to, found without a call on the stream: *at is set to the first and
  // their count returned; 0 when the next record is not there (next() then
  // goes to the stream for it). The scan stays where it is until skip(k)
  // takes it past k bytes of them, those a pass has dealt with. The records
  // stay valid until the next call of next() or on the stream.
  size_t ahead(const uint8_t** at, size_t n) const {
    *at = next_;
    return static_cast<size_t>(end_ - next_) / n;
  }
  void skip(size_t k) { next_ += k; }

 private:
  friend struct Stream::ScanSlot;

  // The file position of the next byte.
  uint64_t pos() const { return next_ ? origin_ + reinterpret_cast<uintptr_t>(next_) : origin_; }
  // What refill() shows, returned rather than stored through a pointer: the
  // pass's view of its record then never leaves a register for it.
  struct Shown {
    const uint8_t* at;
    ssize_t got;
  };
  Shown refill(size_t n);
  // Called by the stream: the chunk is no longer what the scan saw.
  void leave_chunk() {
    origin_ = pos();
    next_ = end_ = nullptr;
  }

  Stream& s_;
  const uint8_t* next_ = nullptr;  // in the chunk; null when not scanning it
  const uint8_t* end_ = nullptr;
  uint64_t origin_;  // the file position of chunk byte 0 less its address; else the position
};

inline void Stream::ScanSlot::leave() {
  if (scan) scan->leave_chunk();
  scan = nullptr;
}

}  // namespace keldoran
