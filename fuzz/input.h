// The fuzz input format, read by the fuzz target and written by the seed
// maker from generated bases:
//
//   byte 0        option bits: 1 fixup, 2 files=enc, 4 userlog, 8 debug
//   bytes 1-2     n, the header records (big-endian, taken modulo 1024)
//   n*128 bytes   MSGHDR.BBS (whatever is left when the input is shorter,
//                 so a trailing piece of a record happens too)
//   bytes 2       t, the length of MSG.BBS, modulo 16 blocks + 1
//   t bytes       MSG.BBS
//   byte 1        u, user records, modulo 32
//   u*512 bytes   USERLOG.BBS
//   the rest      enclosure directory entries, one name a line; a name
//                 ending in "/" is a directory; a name met again, as a
//                 file or a directory, is left out (a directory holds a
//                 name once)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness/mem_fs.h"

namespace keldoran::fuzz {

struct Decoded {
  test::MemFileSystem fs;
  std::vector<std::string> args;  // without "fixup"
  bool fixup = false;
};

Decoded decode(const uint8_t* data, size_t size);

std::vector<uint8_t> encode(uint8_t options, const std::vector<uint8_t>& hdr,
                            const std::vector<uint8_t>& txt, const std::vector<uint8_t>& users,
                            const std::vector<std::string>& enclosure_names);

}  // namespace keldoran::fuzz
