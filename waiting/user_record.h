// The user record of USERLOG.BBS, as far as this system uses it.
//
// USERLOG.BBS is a plain sequence of 512-byte records, no file header; the
// n-th record (from 0) is user n. Of each record only the name at byte 0
// (NUL-terminated; at most its first 50 bytes take part in a comparison)
// and the head of the user's waiting chain at bytes 133-134 (big-endian
// message number, 0 for none) mean anything here. Every other byte belongs
// to the board and goes back to the file exactly as it was read.
#pragma once

#include <cstdint>

namespace keldoran {

constexpr int kUserSize = 512;
constexpr int U_NAME = 0;
constexpr int kUserNameCompared = 50;
constexpr int U_FLINK = 133;  // waiting-chain head

// The user whose record is first (user 0) also receives mail to "SYSOP".
constexpr long kSysopUser = 0;

}  // namespace keldoran
