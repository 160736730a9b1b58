#include "model/record_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/stream.h"
#include "tests/harness/mem_fs.h"

namespace keldoran {
namespace {

#if KELDORAN_CHECK_VIEWS

// Records of 128 bytes, each its number in its first byte, over two chunks.
struct Base {
  Base() {
    std::vector<uint8_t>& b = mem.files["F"];
    b.resize(2 * Stream::kChunk);
    for (size_t k = 0; k < b.size(); k += 128) b[k] = static_cast<uint8_t>(k / 128);
    int err = 0;
    s = Stream(mem.open_update("F", &err));
  }
  test::MemFileSystem mem;
  Stream s;
};

const char kStale[] = "a record view was used after a later call on its stream";

// A pass that keeps the record a scan showed past a later call on the
// stream (a read elsewhere that refills the chunk, a write, the next
// record) stops there, in the checked build, rather than read bytes the
// chunk may no longer hold; a use before the call, and the copy a pass
// makes of a record to repair it, are fine.
TEST(RecordViewDeathTest, AViewKeptPastTheNextCallOnItsStreamStopsTheRun) {
  struct Case {
    const char* what;
    void (*call)(Stream& s, RecordScan& scan);
  } cases[] = {
      {"a read elsewhere",
       [](Stream& s, RecordScan&) {
         uint8_t b[128];
         s.seek(Stream::kChunk + 128);
         s.read(b, sizeof b);
       }},
      {"a view elsewhere",
       [](Stream& s, RecordScan&) {
         RecordView v;
         s.seek(0);
         s.view(&v, 128);
       }},
      {"a write",
       [](Stream& s, RecordScan&) {
         const uint8_t zero = 0;
         s.seek(1);
         s.write(&zero, 1);
       }},
      {"the scan's next record",
       [](Stream&, RecordScan& scan) {
         RecordView v;
         scan.next(&v, 128);
       }},
      {"a close", [](Stream& s, RecordScan&) { s.close(); }},
  };
  for (const Case& c : cases) {
    Base b;
    RecordScan scan(b.s, 0);
    RecordView h;
    ASSERT_EQ(scan.next(&h, 128), 128) << c.what;
    ASSERT_EQ(scan.next(&h, 128), 128) << c.what;
    EXPECT_EQ(h[0], 1) << c.what;
    uint8_t copy[128];
    std::memcpy(copy, h, sizeof copy);
    RecordView held = copy;
    c.call(b.s, scan);
    EXPECT_EQ(held[0], 1) << c.what;
    EXPECT_DEATH((void)h[0], kStale) << c.what;
  }
}

// A stream's views, like a scan's, end at its next call; seeking and asking
// the position or the length are no such call.
TEST(RecordViewDeathTest, AStreamsOwnViewsEndAtItsNextRead) {
  Base b;
  RecordView v;
  b.s.seek(128);
  ASSERT_EQ(b.s.view(&v, 128), 128);
  b.s.seek(0);
  EXPECT_EQ(b.s.tell(), 0u);
  EXPECT_GT(b.s.length(), 0);
  EXPECT_EQ(v[0], 1);
  uint8_t r[128];
  ASSERT_EQ(b.s.read(r, sizeof r), 128);
  EXPECT_DEATH((void)v[0], kStale);
}

// A scan holds a reference to its stream: the stream destroyed or moved
// from while the scan is alive stops the run. Assigned over, the stream
// goes on under the scan, which reads the new file.
TEST(RecordViewDeathTest, AStreamLeftUnderAScanStopsTheRun) {
  const char kLeft[] = "a stream was moved or destroyed while a scan of it was alive";
  EXPECT_DEATH(
      {
        auto b = std::make_unique<Base>();
        auto s = std::make_unique<Stream>(std::move(b->s));
        RecordScan scan(*s, 0);
        s.reset();
      },
      kLeft);
  EXPECT_DEATH(
      {
        Base b;
        RecordScan scan(b.s, 0);
        Stream elsewhere(std::move(b.s));
      },
      kLeft);
  Base b;
  RecordScan scan(b.s, 0);
  RecordView h;
  ASSERT_EQ(scan.next(&h, 128), 128);
  int err = 0;
  b.s = Stream(b.mem.open_update("F", &err));
  ASSERT_EQ(scan.next(&h, 128), 128);
  EXPECT_EQ(h[0], 1);
}

#endif

}  // namespace
}  // namespace keldoran
