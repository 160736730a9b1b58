#include "journal/hash_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "journal/codec.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/runner.h"

namespace keldoran::journal {
namespace {

// A real file, hashed on the thread while this one goes on: the same hash
// as taken in one go, and none for a length other than the file's.
TEST(HashAhead, GivesTheHashOfTheWholeFileOrNone) {
  test::TempDir tmp;
  std::string path = tmp.path() + "/MSGHDR.BBS";
  std::vector<uint8_t> bytes(200 * 1024 + 77);
  std::mt19937 rng(3);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);

  int err = 0;
  std::shared_ptr<File> file = posix_file_system().open_read(path, &err);
  ASSERT_TRUE(file);
  uint64_t h = 0;
  HashAhead ahead(file);
  EXPECT_TRUE(ahead.take(bytes.size(), &h));
  EXPECT_EQ(h, hash_of(bytes.data(), bytes.size()));
  EXPECT_FALSE(ahead.take(bytes.size(), &h));  // taken once

  HashAhead other(file);
  EXPECT_FALSE(other.take(bytes.size() - 1, &h));
  {
    HashAhead dropped(file);  // never taken: stopped and waited for
  }
}

// A read that fails on the thread gives no hash: the commit hashes the file
// itself, and meets the error where it always did.
TEST(HashAhead, AFailedReadGivesNone) {
  test::MemFileSystem mem;
  mem.files["F"] = std::vector<uint8_t>(100000, 'x');
  test::FaultyFileSystem faulty(mem);
  faulty.plan.fail_read = 1;
  int err = 0;
  std::shared_ptr<File> file = faulty.open_read("F", &err);
  ASSERT_TRUE(file);
  uint64_t h = 0;
  HashAhead ahead(file);
  EXPECT_FALSE(ahead.take(100000, &h));
}

}  // namespace
}  // namespace keldoran::journal
