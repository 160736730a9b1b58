// keldoran: checks, and with "fixup" repairs, a NOXA message base.
#include <cstdio>
#include <cstdlib>

#include "keldoran/driver.h"

int main(int argc, char** argv) {
  keldoran::Invocation inv;
  for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
  if (const char* p = std::getenv("NOXAPATH")) inv.noxapath = p;
  int code = keldoran::run_keldoran(inv);
  std::fflush(stdout);
  return code;
}
