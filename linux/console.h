// Progress counters go straight to the controlling terminal, never to
// standard output or standard error, so a redirected report carries none.
// Without a terminal they are dropped. The terminal is written at most every
// few tens of milliseconds: the counter visibly moves, and a run with a
// terminal costs about what one without does.
#pragma once

#include <chrono>
#include <cstdint>

#include "linux/signals.h"

namespace keldoran {

class Console {
 public:
  // Opens /dev/tty for writing when it can; a console that is not opened
  // swallows every counter.
  static Console open_terminal();
  static Console none() { return Console(-1); }

  Console(Console&& o) noexcept : fd_(o.fd_), calls_(o.calls_), last_(o.last_) { o.fd_ = -1; }
  Console& operator=(Console&&) = delete;
  ~Console();

  // "%-5u\r" with v, subject to the rate limit. Every pass calls it once a
  // record, which makes it the place where a run stops on a signal.
  void progress(unsigned v) {
    poll_stop();
    if (fd_ < 0) return;
    if ((++calls_ & 63u) != 1u) return;
    write_if_due(v);
  }


 private:
  explicit Console(int fd) : fd_(fd) {}
  void write_if_due(unsigned v);

  int fd_;
  uint32_t calls_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace keldoran
