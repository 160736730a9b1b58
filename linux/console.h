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
  // A console on an open descriptor, which it then owns.
  static Console on(int fd) { return Console(fd); }

  Console(Console&& o) noexcept
      : fd_(o.fd_), countdown_(o.countdown_), last_(o.last_), shown_(o.shown_) {
    o.fd_ = -1;
  }
  Console& operator=(Console&&) = delete;
  ~Console();

  // "%-5u\r" with v, subject to the rate limit. Every pass calls it once a
  // record, which makes it the place where a run stops on a signal. Only
  // every 64th call (the first included) looks any further, whether there
  // is a terminal or not: a record costs a test of the signal flag and a
  // step of the countdown.
  void progress(unsigned v) {
    poll_stop();
    if (--countdown_ != 0) [[likely]]
      return;
    countdown_ = kEvery;
    if (fd_ >= 0) write_if_due(v);
  }

  // For a scan that handles a stretch of records in its own loop, without
  // calling progress() for each: of the next n calls of progress(), how
  // many would do no more than poll_stop() (every one before the call that
  // next looks at the terminal). The scan calls poll_stop() itself at each
  // of those records, and afterwards tells the counter how many it took
  // with count_quiet(k).
  uint32_t quiet_ahead(size_t n) const {
    return n < countdown_ - 1 ? static_cast<uint32_t>(n) : countdown_ - 1;
  }
  void count_quiet(uint32_t k) { countdown_ -= k; }

  // At the end of a pass: blanks the counter line if a counter is on it, so
  // that no digits are left among the report's lines on the terminal.
  void erase() {
    if (shown_) erase_line();
  }

 private:
  explicit Console(int fd) : fd_(fd) {}
  void write_if_due(unsigned v);
  void erase_line();

  static constexpr uint32_t kEvery = 64;

  int fd_;
  uint32_t countdown_ = 1;  // calls until the next look at the terminal
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;  // a counter is on the line
};

}  // namespace keldoran
