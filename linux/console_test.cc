#include "linux/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace keldoran
