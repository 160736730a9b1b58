// mkbase DESCRIPTION DIR: writes the base a description tells of into DIR
// (made when missing), the same way the end-to-end cases build theirs.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/harness/base_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkbase DESCRIPTION DIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mkbase: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    keldoran::test::BaseFiles b = keldoran::test::parse_base(ss.str());
    ::mkdir(argv[2], 0755);
    keldoran::test::write_base(b, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkbase: %s\n", e.what());
    return 1;
  }
  return 0;
}
