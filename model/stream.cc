#include "model/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace keldoran {

ssize_t Stream::read_slow(void* buf, size_t n, bool scanning) {
  if (!file_) {
    errno = EBADF;
    return -1;
  }
  uint64_t chunk_end = chunk_start_ + chunk_len_;
  bool ahead = chunk_len_ > 0 && pos_ >= chunk_start_ && pos_ < chunk_end + chunk_size_;
  if ((scanning || pos_ == last_read_end_ || ahead) && n <= chunk_size_) {
    // A scan, reading on from where the last read ended, or a little past
    // the chunk (a pass going through the records in order, patching
    // some): fetch the next chunk.
    if (!chunk_) {
      constexpr size_t kPage = 4096;
      size_t bytes = (chunk_size_ + kPage - 1) / kPage * kPage;
      chunk_.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, bytes)));
      // No memory is no read error: the run ends as for any allocation.
      if (!chunk_) throw std::bad_alloc();
    }
    chunk_len_ = 0;
    chunk_replaced();
    ssize_t r = file_->read_at(chunk_.get(), chunk_size_, pos_);
    if (r < 0) {
      ++read_errors_;
      read_errno_ = errno;
      return -1;
    }
    chunk_len_ = static_cast<size_t>(r);
    if (static_cast<size_t>(r) < chunk_size_) note_short_read(pos_ + static_cast<uint64_t>(r));
    chunk_start_ = pos_;
    size_t take = n < chunk_len_ ? n : chunk_len_;
    std::memcpy(buf, chunk_.get(), take);
    pos_ += take;
    last_read_end_ = pos_;
    return static_cast<ssize_t>(take);
  }
  // A read somewhere else: fetch just what was asked for.
  ssize_t r = file_->read_at(buf, n, pos_);
  if (r < 0) {
    ++read_errors_;
    read_errno_ = errno;
    return -1;
  }
  if (static_cast<size_t>(r) < n) note_short_read(pos_ + static_cast<uint64_t>(r));
  pos_ += static_cast<uint64_t>(r);
  last_read_end_ = pos_;
  return r;
}

ssize_t Stream::view_slow(const uint8_t** at, size_t n, bool scanning) {
  if (spare_.size() < n) spare_.resize(n);
  uint64_t start = pos_;
  ssize_t r = read_slow(spare_.data(), n, scanning);
  // A read that fetched the next chunk is shown there, like the ones after it.
  bool in_chunk = r > 0 && chunk_len_ > 0 && start >= chunk_start_ &&
                  start + static_cast<uint64_t>(r) <= chunk_start_ + chunk_len_;
  *at = in_chunk ? chunk_.get() + (start - chunk_start_) : spare_.data();
  return r;
}

// A read that came back short before the end of the file met an error part
// way (the platform returns what it had): the scan must not take it for the
// end of the base.
void Stream::note_short_read(uint64_t end) {
  // Ending at or past the end of the file as last seen is the usual short
  // read (a text position beyond the end included): no need to ask the
  // file system again.
  if (known_length_ >= 0 && end >= static_cast<uint64_t>(known_length_)) return;
  known_length_ = file_->length();
  if (known_length_ >= 0 && end < static_cast<uint64_t>(known_length_)) {
    ++read_errors_;
    read_errno_ = EIO;
  }
}

ssize_t Stream::write(const void* buf, size_t n) {
  called();
  if (!file_) {
    errno = EBADF;
    return -1;
  }
  ssize_t w = file_->write_at(buf, n, pos_);
  if (w < 0 || static_cast<size_t>(w) != n) {
    // What reached the file is unknown: drop the chunk rather than trust it.
    chunk_len_ = 0;
    chunk_replaced();
    if (w >= 0) errno = EIO;
    return -1;
  }
  written_ = true;
  // Keep the read-ahead chunk equal to the file.
  uint64_t chunk_end = chunk_start_ + chunk_len_;
  uint64_t lo = pos_ > chunk_start_ ? pos_ : chunk_start_;
  uint64_t hi = pos_ + n < chunk_end ? pos_ + n : chunk_end;
  if (chunk_len_ > 0 && lo < hi)
    std::memcpy(chunk_.get() + (lo - chunk_start_), static_cast<const uint8_t*>(buf) + (lo - pos_),
                hi - lo);
  pos_ += n;
  return w;
}

#if KELDORAN_CHECK_VIEWS
void stale_record_view() {
  std::fputs("keldoran: a record view was used after a later call on its stream\n", stderr);
  std::abort();
}

void Stream::Checks::left() {
  if (scans != 0) {
    std::fputs("keldoran: a stream was moved or destroyed while a scan of it was alive\n", stderr);
    std::abort();
  }
  ++calls;
}

void scan_off_its_stream() {
  std::fputs("keldoran: a scan kept to a chunk its stream did not hold it to\n", stderr);
  std::abort();
}
#endif

int Stream::sync_if_written() {
  if (!file_ || !written_) return 0;
  return file_->sync();
}

}  // namespace keldoran

namespace keldoran {

RecordScan::Shown RecordScan::refill(size_t n) {
  s_.seek(pos());
  const uint8_t* at = nullptr;
  ssize_t got = s_.view(&at, n, true);
  const uint8_t* chunk = s_.chunk_.get();
  if (got == static_cast<ssize_t>(n) && chunk && at >= chunk && at + n <= chunk + s_.chunk_len_) {
    // Served from the chunk: the records after it are taken from there.
    next_ = at + n;
    end_ = chunk + s_.chunk_len_;
    origin_ = s_.chunk_start_ - reinterpret_cast<uintptr_t>(chunk);
    if (s_.scan_.scan != this) {
      s_.scan_.leave();  // another scan on the chunk goes back to the stream
      s_.scan_.scan = this;
    }
  } else {
    next_ = end_ = nullptr;
    origin_ = s_.tell();
  }
  return {at, got};
}

}  // namespace keldoran
