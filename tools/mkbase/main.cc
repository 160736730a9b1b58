// keldoran-mkbase DESCRIPTION DIR: writes the base a description tells of
// into DIR (made when missing), the same way the end-to-end cases build
// theirs. DESCRIPTION "-" is read from standard input.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/base_text/base_text.h"

namespace {

// Turns a description into base files in three stages: the whole text is gathered in memory,
// parse_base builds a BaseFiles from it, and write_base puts that into DIR. Parsing comes before
// the directory is made, so a description that parse_base throws on leaves the disk untouched.
// Exceptions from either call end as a message on stderr and status 1.
const char kUsage[] =
    "usage: keldoran-mkbase DESCRIPTION DIR\n"
    "\n"
    "Writes the message base that DESCRIPTION tells of into DIR (made when\n"
    "missing): MSGHDR.BBS, MSG.BBS, USERLOG.BBS and the files it names.\n"
    "DESCRIPTION - is read from standard input. Files already in DIR that the\n"
    "description names are overwritten. See keldoran-mkbase(1).\n"
    "\n"
    "Exit status: 0 written, 1 a bad description or a file that cannot be\n"
    "read or written, 2 wrong arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::stringstream ss;
  if (std::strcmp(argv[1], "-") == 0) {
    // Empty input sets failbit on ss, as no character was inserted, but ss.str() still returns the
    // empty text for parse_base.
    ss << std::cin.rdbuf();
  } else {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "keldoran-mkbase: cannot read %s\n", argv[1]);
      return 1;
    }
    ss << in.rdbuf();
  }
  try {
    keldoran::base_text::BaseFiles b = keldoran::base_text::parse_base(ss.str());
    ::mkdir(argv[2], 0755);
    keldoran::base_text::write_base(b, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keldoran-mkbase: %s\n", e.what());
    return 1;
  }
  return 0;
}
