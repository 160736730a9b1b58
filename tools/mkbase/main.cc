// keldoran-mkbase DESCRIPTION DIR: writes the base a description tells of
// into DIR (made when missing), the same way the end-to-end cases build
// theirs. DESCRIPTION "-" is read from standard input.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkbase/mkbase.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = keldoran::mkbase::run(args, stdout, stderr);
  if (std::fflush(stdout) != 0 && code == 0) code = 1;
  return code;
}
