#include "journal/pending.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "tests/harness/faulty_fs.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/runner.h"

namespace keldoran::journal {
namespace {

// Random writes of every shape, overlapping each other and the starts of the
// blocks, against a plain array that takes each write as it comes.
TEST(PendingBytes, ReadsBackWhatAPlainArrayHolds) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const size_t size = seed % 3 == 0 ? 300 : 60000;
    std::vector<int> model(size, -1);  // -1: nothing pending there
    PendingBytes p;
    int writes = seed % 2 ? 8000 : 200;  // enough to cut the array in blocks
    for (int w = 0; w < writes; ++w) {
      size_t off = rng() % size;
      size_t n = 1 + rng() % (rng() % 4 == 0 ? 600 : 8);
      n = std::min(n, size - off);
      std::vector<uint8_t> b(n);
      for (auto& x : b) x = static_cast<uint8_t>(rng());
      p.write(off, b.data(), n);
      for (size_t k = 0; k < n; ++k) model[off + k] = b[k];
      if (w % 97 == 0 || w == writes - 1) {
        // A read of a random window over a file of 0xEE bytes.
        size_t lo = rng() % size, len = std::min<size_t>(1 + rng() % 900, size - lo);
        std::vector<uint8_t> buf(len, 0xEE);
        p.overlay(buf.data(), len, lo);
        for (size_t k = 0; k < len; ++k)
          ASSERT_EQ(buf[k], model[lo + k] < 0 ? 0xEE : model[lo + k])
              << "seed " << seed << " write " << w << " byte " << lo + k;
      }
    }
    // The ranges handed to the commit: ascending, disjoint, never adjacent,
    // and exactly the pending bytes.
    std::vector<int> seen(size, -1);
    uint64_t last_end = 0;
    bool first = true;
    p.for_each_range([&](uint64_t off, const uint8_t* b, size_t n) {
      EXPECT_TRUE(first || off > last_end) << "seed " << seed;
      first = false;
      last_end = off + n;
      for (size_t k = 0; k < n; ++k) seen[off + k] = b[k];
    });
    EXPECT_EQ(seen, model) << "seed " << seed;
    size_t last = size;
    while (last > 0 && model[last - 1] < 0) --last;
    EXPECT_EQ(p.end(), last);
  }
}

TEST(PendingBytes, ScatteredSmallWritesStayCompact) {
  // A damaged full base: tens of thousands of two-byte link writes over
  // the header file, many fields written more than once.
  PendingBytes p;
  std::mt19937 rng(7);
  const uint8_t two[2] = {1, 2};
  for (int w = 0; w < 38000; ++w) p.write(128 * (rng() % 30000) + 2 * (rng() % 8), two, 2);
  EXPECT_LT(p.memory(), 1024u * 1024u);
}

// A pass reads a record and writes it back whole with a field or two
// changed, some set back to what the file holds: the pending bytes must read
// back as written, hold every change, and begin and end only on a byte that
// a write changed (or that a write not over bytes just read covered).
TEST(PendingFileSystem, WritesOverBytesJustReadKeepWhatTheyChange) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    test::MemFileSystem mem;
    std::vector<uint8_t> real(20000);
    for (auto& x : real) x = static_cast<uint8_t>(rng() % 4);  // many equal bytes
    mem.files["F"] = real;
    PendingFileSystem fs(mem);
    int err = 0;
    std::unique_ptr<File> f = fs.open_update("F", &err);
    ASSERT_TRUE(f);
    std::vector<uint8_t> model = real;
    std::vector<bool> changed(real.size(), false);
    for (int w = 0; w < 3000; ++w) {
      const size_t len = rng() % 3 ? 128 : 1 + rng() % 300;
      const size_t off = rng() % (real.size() - len);
      std::vector<uint8_t> b(len);
      if (rng() % 8 == 0) {
        // Not over bytes just read: kept whole.
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        for (size_t k = 0; k < len; ++k) changed[off + k] = true;
      } else {
        ASSERT_EQ(f->read_at(b.data(), len, off), static_cast<ssize_t>(len));
        ASSERT_TRUE(std::equal(b.begin(), b.end(), model.begin() + static_cast<long>(off)))
            << "seed " << seed << " write " << w;
        for (int fields = 1 + rng() % 3; fields-- > 0;) {
          size_t at = rng() % len, n = std::min<size_t>(1 + rng() % 4, len - at);
          for (size_t k = at; k < at + n; ++k) {
            b[k] = rng() % 2 ? real[off + k] : static_cast<uint8_t>(rng());
            if (b[k] != real[off + k]) changed[off + k] = true;
          }
        }
      }
      ASSERT_EQ(f->write_at(b.data(), len, off), static_cast<ssize_t>(len));
      std::copy(b.begin(), b.end(), model.begin() + static_cast<long>(off));
    }
    ASSERT_EQ(fs.changed().size(), 1u);
    std::vector<uint8_t> after = real;
    fs.changed()[0]->bytes.for_each_range([&](uint64_t off, const uint8_t* b, size_t n) {
      EXPECT_TRUE(changed[off] && changed[off + n - 1]) << "seed " << seed << " at " << off;
      std::copy(b, b + n, after.begin() + static_cast<long>(off));
    });
    EXPECT_EQ(after, model) << "seed " << seed;
  }
}

struct Base {
  test::MemFileSystem mem;
  Base() {
    mem.files["MSGHDR.BBS"] = std::vector<uint8_t>(256, 'h');
    mem.dirs.insert("enc");
    for (const char* n : {"enc/EM1", "enc/EM2", "enc/EM3"}) mem.files[n] = {'x'};
  }
};

TEST(PendingFileSystem, ReadsSeeWritesAndTheFileStaysAsItWas) {
  Base b;
  test::FaultyFileSystem faulty(b.mem);
  PendingFileSystem fs(faulty);
  int err = 0;
  std::unique_ptr<File> f = fs.open_update("MSGHDR.BBS", &err);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->write_at("ab", 2, 10), 2);
  ASSERT_EQ(f->write_at("XYZ", 3, 11), 3);
  EXPECT_EQ(f->sync(), 0);
  // Opened again by another spelling of its name: the same file.
  std::unique_ptr<File> g = fs.open_update("./MSGHDR.BBS", &err);
  ASSERT_TRUE(g);
  char buf[8];
  ASSERT_EQ(g->read_at(buf, 8, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "hhaXYZhh");
  EXPECT_EQ(faulty.reads, 1);  // the real read was made
  EXPECT_EQ(faulty.writes, 0);
  EXPECT_EQ(faulty.syncs, 0);
  EXPECT_EQ(std::string(b.mem.files["MSGHDR.BBS"].begin(), b.mem.files["MSGHDR.BBS"].end()),
            std::string(256, 'h'));
  ASSERT_EQ(fs.changed().size(), 1u);
  EXPECT_EQ(fs.changed()[0]->path, "MSGHDR.BBS");

  // A real read that fails fails as it would without the pending bytes.
  faulty.plan.fail_read = 2;
  EXPECT_EQ(g->read_at(buf, 8, 8), -1);
  EXPECT_EQ(errno, EIO);

  // Opened for reading: the same bytes, and no write through it.
  faulty.plan.fail_read = 0;
  std::unique_ptr<File> r = fs.open_read("MSGHDR.BBS", &err);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->read_at(buf, 8, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "hhaXYZhh");
  EXPECT_EQ(r->write_at("q", 1, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

// A file grown by the run: bytes written past its real end read back, with
// zeros between the real end and them, as the file would read once written;
// a read cut short before the real end stays short.
TEST(PendingFileSystem, ReadsPastTheRealEndSeeBytesWrittenPastIt) {
  test::MemFileSystem mem;
  mem.files["F"] = std::vector<uint8_t>(100, 'r');
  test::FaultyFileSystem faulty(mem);
  PendingFileSystem fs(faulty);
  int err = 0;
  std::unique_ptr<File> f = fs.open_update("F", &err);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->write_at("wwwwwwwwww", 10, 120), 10);  // [120, 130)
  EXPECT_EQ(f->length(), 130);
  const std::string r(1, 'r'), z(1, '\0'), w(1, 'w');
  auto times = [](const std::string& c, int n) {
    std::string s;
    while (n-- > 0) s += c;
    return s;
  };
  struct Case {
    const char* what;
    uint64_t off;
    size_t n;
    bool short_real;  // the real read comes back with half the bytes
    std::string want;
  } cases[] = {
      {"across the real end", 90, 64, false, times(r, 10) + times(z, 20) + times(w, 10)},
      {"from the real end", 100, 25, false, times(z, 20) + times(w, 5)},
      {"in the gap", 110, 100, false, times(z, 10) + times(w, 10)},
      {"within the bytes past the end", 125, 3, false, times(w, 3)},
      {"past every pending byte", 130, 8, false, ""},
      {"cut short before the real end", 60, 80, true, times(r, 20)},
  };
  for (const Case& c : cases) {
    faulty.plan.short_reads_of =
        c.short_real ? std::set<std::string>{"F"} : std::set<std::string>{};
    std::vector<char> buf(c.n, 'x');
    ssize_t got = f->read_at(buf.data(), c.n, c.off);
    ASSERT_GE(got, 0) << c.what;
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(got)), c.want) << c.what;
  }
  // A file opened for reading sees the same.
  faulty.plan.short_reads_of.clear();
  std::unique_ptr<File> g = fs.open_read("F", &err);
  ASSERT_TRUE(g);
  char buf[64];
  ASSERT_EQ(g->read_at(buf, sizeof buf, 90), 40);
  EXPECT_EQ(std::string(buf, 40), times(r, 10) + times(z, 20) + times(w, 10));
  EXPECT_EQ(mem.files["F"].size(), 100u);  // the real file as it was
}

TEST(PendingFileSystem, DeletedNamesAreGoneAndRefusalsReportedAtOnce) {
  Base b;
  PendingFileSystem fs(b.mem);
  EXPECT_EQ(fs.remove("enc//EM2"), 0);
  EXPECT_FALSE(fs.exists("enc/EM2"));
  EXPECT_FALSE(fs.is_regular("./enc/EM2"));
  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs.list("enc/", &entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EM1", "EM3"}));
  EXPECT_TRUE(b.mem.files.count("enc/EM2"));  // still there until the commit

  errno = 0;
  EXPECT_EQ(fs.remove("enc/EM2"), -1);  // already gone
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fs.remove("enc"), -1);  // a directory
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs.exists("enc"));
  EXPECT_EQ(fs.deletions(), std::vector<std::string>{"enc//EM2"});
  // With the file the name led to when the deletion was decided.
  ASSERT_EQ(fs.deleted_files().size(), 1u);
  EXPECT_EQ(fs.deleted_files()[0].id, (FileId{1, static_cast<uint64_t>(b.mem.inode("enc/EM2"))}));
  EXPECT_FALSE(fs.nothing_pending());
}

TEST(PendingFileSystem, RefusalIsTheRealReason) {
  // A directory the effective user may not write: the deletion is refused
  // with the reason unlink would give, and the name stays listed. The
  // superuser may write anywhere, so as root the check runs in a child
  // that has become an unprivileged user first.
  test::TempDir tmp;
  std::string dir = tmp.path() + "/enc";
  std::string file = dir + "/EM1";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  // 0: refused with EACCES and nothing held; 1: removal not refused;
  // 2: another reason; 3: the name or the pending state wrong; 4: no
  // unprivileged user to become.
  auto check = [&]() -> int {
    PendingFileSystem fs(posix_file_system());
    errno = 0;
    if (fs.remove(file) != -1) return 1;
    if (errno != EACCES) return 2;
    if (!fs.exists(file) || !fs.nothing_pending()) return 3;
    return 0;
  };
  int result;
  if (geteuid() != 0) {
    result = check();
  } else {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
      _exit(check());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
    if (result == 4) GTEST_SKIP() << "no unprivileged user to become";
  }
  EXPECT_EQ(result, 0);
  chmod(dir.c_str(), 0700);
}

}  // namespace
}  // namespace keldoran::journal
