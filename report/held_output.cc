#include "report/held_output.h"

#include <new>

namespace keldoran {

HeldOutput::HeldOutput(FILE* real) : real_(real) {
  cookie_io_functions_t io = {nullptr, &HeldOutput::write_held, nullptr, nullptr};
  stream_ = ::fopencookie(this, "w", io);
  // Without a stream of its own the report goes out as it is printed.
  if (!stream_) released_ = true;
}

HeldOutput::~HeldOutput() {
  finish(false);
  if (stream_) std::fclose(stream_);
  if (spill_) std::fclose(spill_);
}

ssize_t HeldOutput::write_held(void* self, const char* buf, size_t n) {
  auto* h = static_cast<HeldOutput*>(self);
  if (h->released_) return static_cast<ssize_t>(std::fwrite(buf, 1, n, h->real_));
  h->hold(buf, n);
  return static_cast<ssize_t>(n);
}

void HeldOutput::hold(const char* buf, size_t n) {
  try {
    keep(buf, n);
  } catch (const std::bad_alloc&) {
    // No memory to hold more (this is called from within the C library's
    // stream, where no exception may pass): what is held goes out now, and
    // the rest of the report as it is printed. A run short of memory almost
    // always ends with the memory line, which shows the report anyway.
    let_go();
    std::fwrite(buf, 1, n, real_);
  }
}

void HeldOutput::keep(const char* buf, size_t n) {
  if (!spill_ && held_.size() + n > kInMemory) {
    // A temporary file that is gone from its directory as soon as it is
    // made; should none be had, the report stays in memory.
    spill_ = std::tmpfile();
    if (spill_) {
      std::fwrite(held_.data(), 1, held_.size(), spill_);
      held_.clear();
      held_.shrink_to_fit();
    }
  }
  if (spill_)
    std::fwrite(buf, 1, n, spill_);
  else
    held_.append(buf, n);
}

void HeldOutput::release() {
  if (released_) return;
  if (stream_) std::fflush(stream_);
  let_go();
}

void HeldOutput::let_go() {
  if (released_) return;
  if (spill_) {
    std::fflush(spill_);
    std::rewind(spill_);
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, spill_)) > 0) std::fwrite(buf, 1, got, real_);
    std::fclose(spill_);
    spill_ = nullptr;
  }
  std::fwrite(held_.data(), 1, held_.size(), real_);
  held_.clear();
  released_ = true;
}

void HeldOutput::finish(bool show) {
  if (stream_) std::fflush(stream_);
  if (show) release();
  held_.clear();
  if (spill_) {
    std::fclose(spill_);
    spill_ = nullptr;
  }
  std::fflush(real_);
}

}  // namespace keldoran
