/*
 * Turns a flat byte string into a message base in memory plus run arguments, and packs such a base
 * back into bytes. Decoding consumes the input strictly front to back: options, header records,
 * text, user records, then enclosure names up to the end.
 */
#include "fuzz/input.h"

#include <algorithm>

namespace keldoran::fuzz {

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  unsigned byte() {
    // Exhausted input reads as zero, so a short or empty input still decodes, with the remaining
    // counts 0.
    if (!left) return 0;
    --left;
    return *p++;
  }
  std::vector<uint8_t> take(size_t n) {
    // A count larger than what is left yields a shorter file, which may end in the middle of a
    // record.
    n = std::min(n, left);
    std::vector<uint8_t> v(p, p + n);
    p += n;
    left -= n;
    return v;
  }
};

constexpr size_t kMaxRecords = 1024;
// Used as a modulus, so the longest text is 49152 bytes, 16 blocks of 3072.
constexpr size_t kMaxText = 16 * 3072 + 1;
constexpr size_t kMaxUsers = 32;

}  // namespace

Decoded decode(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Decoded d;
  unsigned opt = in.byte();
  d.fixup = opt & 1;
  if (opt & 2) d.args.push_back("files=enc");
  if (opt & 4) d.args.push_back("userlog");
  if (opt & 8) d.args.push_back("debug");
  size_t n = ((in.byte() << 8) | in.byte()) % kMaxRecords;
  d.fs.files["MSGHDR.BBS"] = in.take(n * 128);
  size_t t = ((in.byte() << 8) | in.byte()) % kMaxText;
  d.fs.files["MSG.BBS"] = in.take(t);
  size_t u = in.byte() % kMaxUsers;
  d.fs.files["USERLOG.BBS"] = in.take(u * 512);
  d.fs.dirs.insert("enc");
  std::string name;
  auto add = [&]() {
    // A trailing slash makes a directory: "a/" gives enc/a, while "a/b" is dropped.
    bool dir = !name.empty() && name.back() == '/';
    if (dir) name.pop_back();
    if (name.empty() || name == "." || name == ".." || name.size() > 40 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
      name.clear();
      return;
    }
    // One name is one entry, as in any directory: a name given again, as a
    // file or as a directory, is left out.
    std::string path = "enc/" + name;
    // Cleared before the duplicate test returns, or the next name would be appended to this one.
    name.clear();
    if (d.fs.dirs.count(path) || d.fs.files.count(path)) return;
    if (dir)
      d.fs.dirs.insert(path);
    else
      d.fs.files[path] = {'x'};
  };
  while (in.left) {
    char c = static_cast<char>(in.byte());
    if (c == '\n')
      add();
    else
      name += c;
  }
  // Takes a last name that has no newline after it; an empty one is ignored.
  add();
  return d;
}

std::vector<uint8_t> encode(uint8_t options, const std::vector<uint8_t>& hdr,
                            const std::vector<uint8_t>& txt, const std::vector<uint8_t>& users,
                            const std::vector<std::string>& enclosure_names) {
  std::vector<uint8_t> out{options};
  // Whole records only, and at most 1023, so that the modulus in decode leaves the count as it is.
  size_t n = std::min(hdr.size() / 128, kMaxRecords - 1);
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), hdr.begin(), hdr.begin() + static_cast<long>(n * 128));
  size_t t = std::min(txt.size(), kMaxText - 1);
  out.push_back(static_cast<uint8_t>(t >> 8));
  out.push_back(static_cast<uint8_t>(t));
  out.insert(out.end(), txt.begin(), txt.begin() + static_cast<long>(t));
  size_t u = std::min(users.size() / 512, kMaxUsers - 1);
  out.push_back(static_cast<uint8_t>(u));
  out.insert(out.end(), users.begin(), users.begin() + static_cast<long>(u * 512));
  for (const std::string& e : enclosure_names) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back('\n');
  }
  return out;
}

}  // namespace keldoran::fuzz
