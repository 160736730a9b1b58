// genbase [--seed N] [--records N] [--damage RATE] [--kinds LIST]
//         [--enclosed RATE] [--directories N] [--describe] DIR
//
// Writes a generated message base into DIR (made when missing): healthy by
// default, damaged with --damage, a chance per record of one fault of the
// kinds in LIST (comma-separated; "all" by default). --enclosed is the
// share of messages with an enclosed file (0.05 by default); with
// --directories only that many boards have a topic directory. --describe prints the
// base as a test case description on standard output as well, and lists
// the faults put in.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/gen/gen.h"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: genbase [--seed N] [--records N] [--damage RATE] [--kinds LIST] "
               "[--enclosed RATE] [--directories N] [--describe] DIR\n"
               "kinds: all");
  for (int b = 0; b < keldoran::gen::kKindCount; ++b)
    std::fprintf(stderr, ",%s", keldoran::gen::kind_name(1u << b));
  std::fprintf(stderr, "\n");
  std::exit(2);
}

unsigned long long number(const char* s, unsigned long long max) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (!*s || *end || errno || v > max) usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  keldoran::gen::Options o;
  bool describe = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--seed")
      o.seed = number(value(), ~0ull);
    else if (a == "--records")
      o.records = static_cast<unsigned>(number(value(), 65534));
    else if (a == "--damage") {
      char* end = nullptr;
      const char* v = value();
      o.damage = std::strtod(v, &end);
      if (*end || o.damage < 0 || o.damage > 1) usage();
    } else if (a == "--enclosed") {
      char* end = nullptr;
      const char* v = value();
      o.enclosed = std::strtod(v, &end);
      if (*end || o.enclosed < 0 || o.enclosed > 1) usage();
    } else if (a == "--directories") {
      o.directories = static_cast<unsigned>(number(value(), 63));
    } else if (a == "--kinds") {
      if (!keldoran::gen::parse_kinds(value(), &o.kinds)) usage();
    } else if (a == "--describe")
      describe = true;
    else if (a.size() > 1 && a[0] == '-')
      usage();
    else if (dir)
      usage();
    else
      dir = argv[i];
  }
  if (!dir) usage();
  try {
    keldoran::gen::Base b = keldoran::gen::generate(o);
    if (::mkdir(dir, 0755) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "genbase: cannot make %s: %s\n", dir, std::strerror(errno));
      return 1;
    }
    keldoran::gen::write_base(b, dir);
    if (describe) std::fputs(keldoran::gen::describe(b).c_str(), stdout);
    std::fprintf(stderr, "genbase: %u records, %zu faults, %zu enclosure files\n", b.records(),
                 b.faults.size(), b.enclosures.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "genbase: %s\n", e.what());
    return 1;
  }
  return 0;
}
