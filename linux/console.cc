#include "linux/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace keldoran {

Console Console::open_terminal() {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return Console(fd);
}

Console::~Console() {
  if (fd_ >= 0) ::close(fd_);
}

void Console::write_if_due(unsigned v) {
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(40)) return;
  last_ = now;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%-5u\r", v);
  if (n > 0) {
    ssize_t r = ::write(fd_, buf, static_cast<size_t>(n));
    (void)r;  // a counter lost on the terminal loses nothing of the report
    shown_ = true;
  }
}

void Console::erase_line() {
  // As wide as the widest counter, "65535".
  static const char kBlank[] = "     \r";
  ssize_t r = ::write(fd_, kBlank, sizeof kBlank - 1);
  (void)r;
  shown_ = false;
}

}  // namespace keldoran
