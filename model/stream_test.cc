#include "model/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/harness/faulty_fs.h"
#include "tests/harness/mem_fs.h"

namespace keldoran {
namespace {

struct Fixture {
  explicit Fixture(size_t size) {
    bytes.resize(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + k / 256);
    int err = 0;
    s = Stream(fs.open_update("F", &err));
  }
  long reads() { return fs.reads_of["F"]; }
  test::MemFileSystem mem;
  test::FaultyFileSystem fs{mem};
  std::vector<uint8_t>& bytes = mem.files["F"];
  Stream s;
};

// Views show the file's bytes wherever they are served from: a buffer for
// a first read, the chunk read ahead for the reads going on from it
// (page-aligned, one read for the lot), a buffer for a read elsewhere, and a
// view that the end of the file cuts short.
TEST(Stream, ViewsShowTheFileFromTheChunkOrElsewhere) {
  Fixture f(3 * Stream::kChunk + 100);
  RecordView v = nullptr;
  ASSERT_EQ(f.s.view(&v, 128), 128);
  EXPECT_EQ(std::memcmp(v, f.bytes.data(), 128), 0);
  ASSERT_EQ(f.s.view(&v, 128), 128);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<const uint8_t*>(v)) % 4096, 0u);
  EXPECT_EQ(std::memcmp(v, f.bytes.data() + 128, 128), 0);
  for (size_t off = 256; off < Stream::kChunk + 128; off += 128) {
    ASSERT_EQ(f.s.view(&v, 128), 128);
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + off, 128), 0) << off;
  }
  EXPECT_EQ(f.reads(), 2);

  f.s.seek(2 * Stream::kChunk + 5000);  // far from the chunk: just what is asked
  ASSERT_EQ(f.s.view(&v, 128), 128);
  EXPECT_EQ(std::memcmp(v, f.bytes.data() + 2 * Stream::kChunk + 5000, 128), 0);

  f.s.seek(f.bytes.size() - 60);
  ASSERT_EQ(f.s.view(&v, 128), 60);
  EXPECT_EQ(std::memcmp(v, f.bytes.data() + f.bytes.size() - 60, 60), 0);
  EXPECT_EQ(f.s.view(&v, 128), 0);
}

// A write through the stream shows in the chunk read before it: a view of
// the same bytes after it comes from the chunk, with no read, and holds
// what was written.
TEST(Stream, AWriteShowsInTheChunk) {
  Fixture f(1000);
  RecordView v = nullptr;
  ASSERT_EQ(f.s.view(&v, 128), 128);
  ASSERT_EQ(f.s.view(&v, 128), 128);  // from the chunk
  const long reads = f.reads();
  const uint8_t zero[2] = {0, 0};
  f.s.seek(138);
  ASSERT_EQ(f.s.write(zero, 2), 2);
  f.s.seek(128);
  ASSERT_EQ(f.s.view(&v, 128), 128);
  EXPECT_EQ(f.reads(), reads);
  EXPECT_EQ(v[10], 0);
  EXPECT_EQ(v[11], 0);
  EXPECT_EQ(f.bytes[138], 0);
  f.s.seek(256);
  ASSERT_EQ(f.s.view(&v, 128), 128);
  EXPECT_EQ(std::memcmp(v, f.bytes.data() + 256, 128), 0);
}

}  // namespace
}  // namespace keldoran

namespace keldoran {
namespace {

// A scan shows every record in order however the stream is used between
// its steps: reads elsewhere (one of them refilling the chunk ahead of the
// scan), a write into the record it shows next, and a failed write that
// drops the chunk.
TEST(RecordScan, ShowsEveryRecordWhateverTheStreamDoesMeanwhile) {
  Fixture f(3 * Stream::kChunk + 4 * 128);
  RecordScan scan(f.s, 0);
  RecordView v = nullptr;
  uint8_t other[128];
  const uint8_t mark[2] = {0xEE, 0xEF};
  size_t records = f.bytes.size() / 128;
  for (size_t k = 0; k < records; ++k) {
    ASSERT_EQ(scan.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + k * 128, 128), 0) << k;
    if (k % 97 == 5) {
      // Just past the chunk: the stream reads a chunk there.
      f.s.seek((k + 600) * 128 % f.bytes.size());
      ASSERT_EQ(f.s.read(other, 128), 128);
    }
    if (k % 101 == 7) {
      // Into the next record, which the scan then shows as written.
      f.s.seek((k + 1) * 128 + 20);
      ASSERT_EQ(f.s.write(mark, 2), 2);
    }
    if (k == 1000) {
      f.fs.plan.fail_writes_of = {"F"};
      f.s.seek(0);
      EXPECT_EQ(f.s.write(mark, 2), -1);
      f.fs.plan.fail_writes_of.clear();
    }
  }
  EXPECT_EQ(scan.next(&v, 128), 0);
}

// A scan reads its chunks from its first record on, whatever the stream
// read last: a scan from the start of the file after a read at its end
// costs one read a chunk (and one that finds the end), its first record no
// read of its own, and its chunks start where the file's pages do.
TEST(RecordScan, ReadsItsChunksFromItsFirstRecordOn) {
  Fixture f(3 * Stream::kChunk + 3 * 128);
  uint8_t last[128];
  f.s.seek(f.bytes.size() - 128);
  ASSERT_EQ(f.s.read(last, 128), 128);
  long before = f.reads();
  RecordScan scan(f.s, 0);
  RecordView v = nullptr;
  const uint8_t* first = nullptr;
  for (size_t k = 0; k < f.bytes.size() / 128; ++k) {
    ASSERT_EQ(scan.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + k * 128, 128), 0) << k;
    if (k == 0) first = v;
    if (k % (Stream::kChunk / 128) == 0) {
      EXPECT_EQ(v, first) << k;  // the chunk's first byte
    }
  }
  EXPECT_EQ(scan.next(&v, 128), 0);
  EXPECT_EQ(f.reads() - before, 4 + 1);
}

// Two scans on one stream take the chunk from each other at every refill,
// and a stream that is closed or opened anew under a scan takes its chunk
// away: each scan still shows the bytes of the file at its own position,
// never what the chunk held before.
TEST(RecordScan, GoesBackToTheStreamWhenItsChunkIsTakenAway) {
  Fixture f(4 * Stream::kChunk);
  const size_t records = f.bytes.size() / 128;
  const size_t apart = records / 2 + 3;  // b starts in another chunk than a
  RecordScan a(f.s, 0);
  RecordScan b(f.s, apart * 128);
  RecordView v = nullptr;
  for (size_t k = 0; k + apart < records; ++k) {
    ASSERT_EQ(a.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + k * 128, 128), 0) << k;
    ASSERT_EQ(b.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + (k + apart) * 128, 128), 0) << k;
  }

  // Two scans in one chunk, the second coming to it without a refill; then
  // a read just past the chunk refills it under both.
  RecordScan d(f.s, 0);
  RecordScan e(f.s, 64 * 128);
  ASSERT_EQ(d.next(&v, 128), 128);
  ASSERT_EQ(d.next(&v, 128), 128);  // d keeps to the chunk
  ASSERT_EQ(e.next(&v, 128), 128);  // and e comes to it
  uint8_t ahead[128];
  f.s.seek(Stream::kChunk + 128);
  ASSERT_EQ(f.s.read(ahead, 128), 128);
  for (size_t k = 2; k < 10; ++k) {
    ASSERT_EQ(d.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + k * 128, 128), 0) << k;
    ASSERT_EQ(e.next(&v, 128), 128) << k;
    ASSERT_EQ(std::memcmp(v, f.bytes.data() + (63 + k) * 128, 128), 0) << k;
  }

  // The same file under another name, every byte changed: a scan that kept
  // to the old chunk would show the old bytes.
  std::vector<uint8_t>& other = f.mem.files["G"];
  other = f.bytes;
  for (uint8_t& c : other) c = static_cast<uint8_t>(~c);
  RecordScan c(f.s, 0);
  ASSERT_EQ(c.next(&v, 128), 128);
  ASSERT_EQ(c.next(&v, 128), 128);  // from the chunk
  int err = 0;
  f.s = Stream(f.fs.open_update("G", &err));
  ASSERT_EQ(c.next(&v, 128), 128);
  EXPECT_EQ(std::memcmp(v, other.data() + 2 * 128, 128), 0);
  ASSERT_EQ(c.next(&v, 128), 128);
  EXPECT_EQ(std::memcmp(v, other.data() + 3 * 128, 128), 0);

  f.s.close();
  EXPECT_EQ(c.next(&v, 128), -1);
}

}  // namespace
}  // namespace keldoran
