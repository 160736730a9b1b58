// The I/O floor of a check: what a run cannot do without. Reads MSGHDR.BBS
// front to back three times (the three header scans of a run), in the same
// 64 KiB reads the checker uses, and the text block of every topic
// directory once. Prints a checksum so nothing is optimised away.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  const char* hdr = argc > 1 ? argv[1] : "MSGHDR.BBS";
  const char* txt = argc > 2 ? argv[2] : "MSG.BBS";
  int h = open(hdr, O_RDONLY);
  int t = open(txt, O_RDONLY);
  if (h < 0 || t < 0) {
    std::perror("open");
    return 1;
  }
  std::vector<uint8_t> chunk(64 * 1024);
  std::vector<uint8_t> block(3072);
  uint64_t sum = 0;
  for (int scan = 0; scan < 3; ++scan) {
    off_t off = 0;
    for (;;) {
      ssize_t r = pread(h, chunk.data(), chunk.size(), off);
      if (r <= 0) break;
      for (ssize_t k = 0; k + 128 <= r; k += 128) {
        const uint8_t* rec = chunk.data() + k;
        sum += rec[0];
        if (scan == 0 && (rec[120] & 0x04)) {
          uint32_t pos = rec[81] | (rec[82] << 8) | (rec[83] << 16) | (uint32_t(rec[84]) << 24);
          if (pread(t, block.data(), block.size(), pos) > 0) sum += block[0];
        }
      }
      off += r;
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
