#include "waiting/tochk.h"

#include <cstring>

#include "model/ascii.h"
#include "waiting/user_record.h"

namespace keldoran {

namespace {

// The addressee, starting at byte a of the name area, is exactly "SYSOP".
bool is_sysop(const uint8_t* hdr, int a) {
  static const char kSysop[] = "SYSOP";  // with its NUL
  if (a + static_cast<int>(sizeof kSysop) - 1 > H_NAMES_END) return false;
  return std::memcmp(hdr + a, kSysop, sizeof kSysop) == 0;
}

}  // namespace

int tochk(Run& r, const uint8_t* u, long x1) {
  const uint8_t* hdr = r.msghdr;
  // The name area holds the sender, then the addressee, each ended by NUL.
  int a = -1;
  for (int k = H_NAMES; k <= H_NAMES_END; ++k)
    if (hdr[k] == 0) {
      a = k + 1;
      break;
    }
  if (a < 0) return 0;
  for (int k = 0; k < kUserNameCompared && a + k <= H_NAMES_END; ++k) {
    uint8_t h = hdr[a + k];
    if (ascii_upper(h) != ascii_upper(u[U_NAME + k]))
      return x1 == kSysopUser && is_sysop(hdr, a) ? 1 : 0;
    if (h == 0) return 1;
  }
  return 0;
}

}  // namespace keldoran
