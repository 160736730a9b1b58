#include "report/header_dump.h"

#include <cstdio>
#include <cstring>

#include "report/problems.h"

namespace keldoran {

void hex_header(Run& r) {
  // Built in one buffer and written at once: a deletion on a badly damaged
  // base dumps many headers.
  char buf[1024];
  size_t n = 0;
  auto put = [&](const char* s, size_t len) {
    std::memcpy(buf + n, s, len);
    n += len;
  };
  static const char kHex[] = "0123456789ABCDEF";
  const char* heading = problem(Code::header_dump).format;
  put(heading, std::strlen(heading));
  for (int line = 0; line < 8; ++line) {
    const uint8_t* p = r.msghdr + line * 16;
    char off[4] = {kHex[(line * 16) >> 4], kHex[0], ':', ' '};
    put(off, 4);
    for (int k = 0; k < 16; ++k) {
      char h[3] = {kHex[p[k] >> 4], kHex[p[k] & 15], ' '};
      put(h, 3);
    }
    put("  ", 2);
    for (int k = 0; k < 16; ++k) {
      char c = p[k] < 0x20 ? '.' : static_cast<char>(p[k]);
      put(&c, 1);
    }
    put("\n", 1);
  }
  put("\n", 1);
  std::fwrite(buf, 1, n, r.out);
}

}  // namespace keldoran
