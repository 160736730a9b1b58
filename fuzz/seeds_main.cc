// fuzz_seeds DIR [COUNT]: writes COUNT (default 64) fuzz inputs made from
// generated bases, healthy and damaged, small enough to mutate quickly.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/input.h"
#include "tests/gen/gen.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR [COUNT]\n");
    return 2;
  }
  int count = argc > 2 ? std::atoi(argv[2]) : 64;
  ::mkdir(argv[1], 0755);
  for (int i = 0; i < count; ++i) {
    keldoran::gen::Options o;
    o.seed = static_cast<uint64_t>(i) + 1;
    o.records = 1 + static_cast<unsigned>(i * 13 % 120);
    o.damage = i % 4 == 0 ? 0 : 0.02 * (i % 9);
    o.enclosed = 0.1;
    keldoran::gen::Base b = keldoran::gen::generate(o);
    std::vector<std::string> names;
    for (const auto& e : b.enclosures) names.push_back(e.first);
    uint8_t opt = static_cast<uint8_t>(i % 16);
    std::vector<uint8_t> in = keldoran::fuzz::encode(opt, b.hdr, b.txt, b.users, names);
    std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    if (!f) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
