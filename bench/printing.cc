// The smallest program that does what every run of the checker does besides
// checking: opens a data file, holds a name in a C++ string and a vector,
// and prints a report line with the C library's formatting. Built like the
// checker: a second baseline of the memory figure, showing what the C and
// C++ runtimes alone take once they are used.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> names{argc > 1 ? argv[1] : "MSGHDR.BBS"};
  FILE* f = std::fopen(names[0].c_str(), "rb");
  std::printf("Pass %d... Setup %-5u %s\n", 1, static_cast<unsigned>(names.size()),
              f ? "opened" : "not opened");
  if (f) std::fclose(f);
  return 0;
}
