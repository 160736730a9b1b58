#include "linux/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace keldoran {
namespace {

std::string drain(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A pass that showed a counter blanks its line when it ends; one that
// showed none writes nothing.
TEST(Console, ErasesItsCounterAtTheEndOfAPass) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Console c = Console::on(fds[1]);
    c.erase();
    c.progress(12345);
    c.erase();
    c.erase();
  }
  EXPECT_EQ(drain(fds[0]), "12345\r     \r");
  ::close(fds[0]);
}

// A stop asked for by a signal is seen at the very next record, wherever
// the countdown to the next look at the terminal stands, with a terminal
// and without.
TEST(Console, StopsAtTheFirstRecordAfterASignal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (bool terminal : {false, true}) {
    for (int before : {0, 1, 5, 63, 64, 65, 200}) {
      Console c = terminal ? Console::on(::dup(fds[1])) : Console::none();
      for (int k = 0; k < before; ++k) c.progress(static_cast<unsigned>(k));
      g_stop_signal = SIGTERM;
      EXPECT_THROW(c.progress(1), Interrupted) << terminal << " " << before;
      g_stop_signal = 0;
      EXPECT_NO_THROW(c.progress(2));
    }
  }
  ::close(fds[1]);
  drain(fds[0]);
  ::close(fds[0]);
}

}  // namespace
}  // namespace keldoran
