// fuzz_seeds DIR [COUNT [DESCRIPTION...]]: writes COUNT (default 64) fuzz
// inputs made from generated bases, healthy and damaged, small enough to
// mutate quickly, and one input for each base description given (the
// regression seeds of fuzz/regressions, in the language of the cases),
// checked with files=enc and userlog. The same arguments always write the
// same bytes: the generator's seeds are fixed.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz/input.h"
#include "tests/gen/gen.h"
#include "tools/base_text/base_text.h"

namespace {

bool write_input(const std::string& path, const std::vector<uint8_t>& in) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
  if (f) return true;
  std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

// A description's base as a fuzz input: its data files, and the files and
// directories it puts under enc/ as the enclosure directory's entries.
std::vector<uint8_t> from_description(const std::string& text) {
  keldoran::base_text::BaseFiles b = keldoran::base_text::parse_base(text);
  std::vector<std::string> names;
  for (const auto& [path, contents] : b.files)
    if (path.rfind("enc/", 0) == 0) names.push_back(path.substr(4));
  for (const std::string& dir : b.dirs)
    if (dir.rfind("enc/", 0) == 0) names.push_back(dir.substr(4) + "/");
  return keldoran::fuzz::encode(2 | 4, b.hdr, b.txt, b.users, names);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR [COUNT [DESCRIPTION...]]\n");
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
    if (!write_input(std::string(argv[1]) + "/seed-" + std::to_string(i), in)) return 1;
  }
  for (int a = 3; a < argc; ++a) {
    std::ifstream f(argv[a]);
    std::stringstream text;
    text << f.rdbuf();
    std::string name = argv[a];
    name = name.substr(name.find_last_of('/') + 1);
    if (!f) {
      std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", argv[a]);
      return 1;
    }
    std::vector<uint8_t> in;
    try {
      in = from_description(text.str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fuzz_seeds: %s: %s\n", argv[a], e.what());
      return 1;
    }
    if (!write_input(std::string(argv[1]) + "/regression-" + name, in)) return 1;
  }
  return 0;
}
