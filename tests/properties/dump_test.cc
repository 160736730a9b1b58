// keldoran-dump's description builds the very bytes it was read from: over
// the generated bases of every fault kind, healthy and damaged, in the
// sizes the property suite uses, and over fuzz inputs (the seeds the fuzz
// run starts from, and mutations of them as it makes its corpus).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fuzz/input.h"
#include "linux/file.h"
#include "tests/gen/gen.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"
#include "tools/base_text/base_text.h"
#include "tools/dump/describe.h"
#include "tools/dump/image.h"

namespace keldoran::prop {
namespace {

// What a description builds, against the base it describes.
::testing::AssertionResult builds(const dump::BaseImage& b, const std::string& d) {
  base_text::BaseFiles got = base_text::parse_base(d);
  if (got.hdr != b.hdr) return ::testing::AssertionFailure() << "MSGHDR.BBS differs";
  if (got.txt != b.txt) return ::testing::AssertionFailure() << "MSG.BBS differs";
  if (got.has_users != b.has_users || got.users != b.users)
    return ::testing::AssertionFailure() << "USERLOG.BBS differs";
  for (const dump::EnclosureEntry& e : b.enclosures) {
    std::string path = b.enclosure_dir + "/" + e.name;
    bool found = false;
    for (const auto& [p, content] : got.files)
      if (p == path) found = std::vector<uint8_t>(content.begin(), content.end()) == e.bytes;
    for (const std::string& dir : got.dirs) found = found || dir == path;
    if (!found) return ::testing::AssertionFailure() << path << " differs or is missing";
  }
  return ::testing::AssertionSuccess();
}

// Loads the base in dir through the real file system, as the tool does.
dump::BaseImage load_in(const std::string& dir) {
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(::chdir(dir.c_str()), 0);
  dump::BaseImage b;
  std::string error;
  bool ok = dump::load_base(posix_file_system(), {"", "enc", true}, &b, &error);
  EXPECT_EQ(::chdir(here), 0);
  EXPECT_TRUE(ok) << error;
  return b;
}

TEST(DumpRoundTrip, GeneratedBasesOfEveryKindOfFault) {
  static const double kRates[] = {0, 0.02, 0.1, 0.4};
  int bases = 0, with_hex = 0;
  for (int kind = 0; kind <= gen::kKindCount; ++kind) {
    uint32_t kinds = kind == gen::kKindCount ? gen::K_ALL : 1u << kind;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      gen::Options o = options_for(seed * 97 + static_cast<uint64_t>(kind), kRates[seed % 4], 3000);
      o.kinds = kinds;
      gen::Base g = gen::generate(o);
      test::TempDir dir;
      gen::write_base(g, dir.path());
      dump::BaseImage b = load_in(dir.path());
      // The loader read what the generator wrote.
      ASSERT_EQ(b.hdr, g.hdr);
      ASSERT_EQ(b.txt, g.txt);
      ASSERT_EQ(b.users, g.users);
      ASSERT_EQ(b.enclosures.size(), g.enclosures.size()) << "seed " << seed;
      std::string d = dump::describe_base(b, {});
      ASSERT_TRUE(builds(b, d)) << gen::kind_name(kinds) << " seed " << seed;
      with_hex += d.find("\nhex ") != std::string::npos;
      ++bases;
    }
  }
  std::printf("generated bases dumped and rebuilt: %d (%d needed a hex section)\n", bases,
              with_hex);
}

TEST(DumpRoundTrip, FuzzSeedsAndMutationsOfThem) {
  uint64_t rng = 0x9E3779B97F4A7C15ull;
  auto next = [&rng]() {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
  };
  int inputs = 0;
  for (int i = 0; i < 64; ++i) {
    // As the fuzz run's seed maker makes them.
    gen::Options o;
    o.seed = static_cast<uint64_t>(i) + 1;
    o.records = 1 + static_cast<unsigned>(i * 13 % 120);
    o.damage = i % 4 == 0 ? 0 : 0.02 * (i % 9);
    o.enclosed = 0.1;
    gen::Base g = gen::generate(o);
    std::vector<std::string> names;
    for (const auto& e : g.enclosures) names.push_back(e.first);
    names.push_back("EMsub/");
    std::vector<uint8_t> seed = fuzz::encode(2, g.hdr, g.txt, g.users, names);
    for (int m = 0; m < 4; ++m) {
      std::vector<uint8_t> in = seed;
      // Bytes overwritten anywhere, and now and then a cut.
      for (int k = 0; k < m * 40; ++k) in[next() % in.size()] = static_cast<uint8_t>(next());
      if (m == 3) in.resize(in.size() - next() % (in.size() / 2 + 1));
      fuzz::Decoded dec = fuzz::decode(in.data(), in.size());
      dump::BaseImage b;
      std::string error;
      ASSERT_TRUE(dump::load_base(dec.fs, {"", "enc", false}, &b, &error)) << error;
      ASSERT_TRUE(builds(b, dump::describe_base(b, {}))) << "input " << i << " mutation " << m;
      ++inputs;
    }
  }
  std::printf("fuzz inputs dumped and rebuilt: %d\n", inputs);
}

// The regression seeds the fuzz run adds to its corpus, written out and
// read back as the tool reads a base.
TEST(DumpRoundTrip, FuzzRegressionSeeds) {
  DIR* d = ::opendir(KELDORAN_FUZZ_REGRESSIONS);
  ASSERT_NE(d, nullptr);
  int seeds = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.substr(name.size() - 5) != ".base") continue;
    std::ifstream f(std::string(KELDORAN_FUZZ_REGRESSIONS) + "/" + name);
    std::stringstream text;
    text << f.rdbuf();
    test::TempDir dir;
    base_text::write_base(base_text::parse_base(text.str()), dir.path());
    dump::BaseImage b = load_in(dir.path());
    EXPECT_TRUE(builds(b, dump::describe_base(b, {}))) << name;
    ++seeds;
  }
  ::closedir(d);
  EXPECT_GT(seeds, 0);
}

}  // namespace
}  // namespace keldoran::prop
