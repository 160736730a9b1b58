/*
 * Turns a message base image into description text and checks that text by building the base from
 * it again. lay_out first decides which header records go out as topic directories; line_of then
 * writes a line per record, passing a running end of MSG.BBS from one record to the next, and
 * entry_lines and user_line add the lines below them. Values equal to the reader's defaults are
 * left out. describe_base parses the result, puts each row of bytes that came out different into a
 * hex section, and parses once more. A default that disagrees with the reader therefore costs
 * extra hex rows, and the last comparison throws if the data files still differ.
 */
#include "tools/dump/describe.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "model/header.h"
#include "patch/tdir.h"
#include "tools/base_text/base_text.h"
#include "waiting/user_record.h"

namespace keldoran::dump {

namespace {

constexpr size_t kBlock = kTdirEntries * kTdirEntrySize;
constexpr char kNoTail[] = "0000000000000000000";

// Stops at the first NUL or after n bytes, so a field that fills its space without a NUL is not
// read past its end.
std::string cstr(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// The bytes of a header record that no field names: the reader fills them
// with 'Z', or with 0 given "plain". The record says which it is closer to.
bool plain_filler(const uint8_t* r) {
  // This is a vote over the unnamed bytes: whichever filler matches more of them leaves fewer
  // bytes to the hex section. A tie counts as plain, also when neither value occurs.
  int zeros = 0, letters = 0;
  for (int k = 0; k < kHeaderSize; ++k) {
    bool reserved = (k >= 70 && k < 80) || (k >= 93 && k < H_TOPIC) || k >= 126;
    if (!reserved) continue;
    zeros += r[k] == 0;
    letters += r[k] == 'Z';
  }
  return zeros >= letters;
}

// Block k of MSG.BBS that a tdir line lays down at offset at, before its
// entries: entry 0 "TDIR\rDirectory", the others free ("/A").
void blank_entry(int k, uint8_t* p) {
  // 25 characters and the NUL of snprintf, which the copy below drops. "TDIR\rDirectory" has 14
  // characters, so 11 blanks pad it.
  char name[26];
  std::snprintf(name, sizeof name, "%-25s", k == 0 ? "TDIR\rDirectory" : "/A");
  // entry_lines passes an uninitialised array and compares the whole entry, so the 25 + 4 + 19
  // bytes written here have to cover it.
  std::memcpy(p, name, 25);
  std::memcpy(p + E_START, "0000", 4);
  std::memcpy(p + E_TAIL, kNoTail, 19);
}

// Lower-case digits fail on purpose: an entry start holding them goes out as digits=, which keeps
// their case, where start= would keep just the number.
bool upper_hex(const uint8_t* p, int n) {
  for (int k = 0; k < n; ++k)
    if (!((p[k] >= '0' && p[k] <= '9') || (p[k] >= 'A' && p[k] <= 'F'))) return false;
  return true;
}

// Where each header record's directory block goes, and how much of it the
// text file holds: a record is written as a tdir when it carries the
// directory bit and its text starts inside MSG.BBS.
struct Layout {
  std::vector<size_t> block_len;  // per record, 0 when not written as a tdir
};

Layout lay_out(const BaseImage& base) {
  Layout l;
  size_t records = base.hdr.size() / kHeaderSize;
  l.block_len.assign(records, 0);
  for (size_t k = 0; k < records; ++k) {
    const uint8_t* r = base.hdr.data() + k * kHeaderSize;
    uint32_t at = text_pos(r);
    // The test against the size keeps the subtraction from wrapping and makes the length at least
    // 1, so 0 can mean "not a tdir". With 100 bytes of text and a start at 60 the length is 40,
    // and line_of adds short=40. A directory record whose text starts past the end goes out as a
    // msg line.
    if ((r[H_TOPIC] & TF_TDIR) && at < base.txt.size())
      l.block_len[k] = std::min(kBlock, base.txt.size() - at);
  }
  return l;
}

// k counts from 0. txt_end is where the blocks written so far end; it is read and moved on for
// tdir records and left alone for the others.
std::string line_of(const BaseImage& base, const Layout& lay, size_t k, size_t* txt_end) {
  const uint8_t* r = base.hdr.data() + k * kHeaderSize;
  static const uint8_t kZero[kHeaderSize] = {};
  if (std::memcmp(r, kZero, kHeaderSize) == 0) return "empty";
  bool tdir = lay.block_len[k] > 0;
  std::string line = (tdir ? "tdir " : "msg ") + std::to_string(get16(r, H_MNUM));
  // Leaves out a value equal to its default; these defaults mirror those the base description
  // lists for a msg line.
  auto field = [&](const char* key, unsigned v, unsigned dflt) {
    if (v != dflt) line += std::string(" ") + key + "=" + std::to_string(v);
  };
  field("board", r[H_BOARD], 1);
  field("month", r[H_MONTH], 1);
  field("day", r[H_DAY], 1);
  field("hour", r[H_HOUR], 12);
  field("min", r[H_MINUTE], 0);
  field("sec", r[H_SECOND], 0);
  field("byte4", r[4], 0);
  // The name area: from, to and subject, each ended by a NUL.
  const uint8_t* area = r + H_NAMES;
  const size_t area_len = H_NAMES_END + 1 - H_NAMES;
  std::string names[3];
  size_t at = 0;
  // Each name starts one past the NUL of the one before: for ALICE, ALL and Hello at 0, 6 and 10.
  // Once the area is used up the remaining names stay empty.
  for (std::string& n : names) {
    if (at < area_len) n = cstr(area + at, area_len - at);
    at += n.size() + 1;
  }
  // The three names need their lengths plus 3 NULs to fit. When the last one runs to the end of
  // the area without a NUL, the sum is too large, no name is written, and the hex section carries
  // the bytes.
  if ((names[0] != "ALICE" || names[1] != "ALL" || names[2] != "Hello") &&
      names[0].size() + names[1].size() + names[2].size() + 3 <= area_len)
    for (int k = 0; k < 3; ++k) {
      static const char* const kKeys[] = {"from", "to", "subj"};
      static const char* const kDefaults[] = {"ALICE", "ALL", "Hello"};
      if (names[k] != kDefaults[k]) line += std::string(" ") + kKeys[k] + "=" + quote(names[k]);
    }
  field("blink", get16(r, H_BLINK), 0);
  field("flink", get16(r, H_FLINK), 0);
  field("wflink", get16(r, H_WFLINK), 0);
  field("repnum", get16(r, H_REPNUM), 0);
  field("tblink", get16(r, H_TBLINK), 0);
  field("tflink", get16(r, H_TFLINK), 0);
  // For a tdir the text position is said by at=, or by the block following the previous ones.
  if (!tdir) field("text", text_pos(r), 0);
  // Status bits by name; any other bit as the byte, before the names.
  static const std::pair<uint8_t, const char*> kFlags[] = {{HF_REPLY, "reply"},
                                                           {HF_DELETED, "deleted"},
                                                           {HF_ENCLOSED, "enclosed"},
                                                           {HF_NOCROSS, "nocross"},
                                                           {HF_LIVE, "live"}};
  uint8_t status = r[H_STATUS], named = 0;
  for (const auto& [bit, name] : kFlags) named |= bit;
  if (status & ~named) line += " status=" + hex2(status & ~named);
  for (const auto& [bit, name] : kFlags)
    if (status & bit) line += std::string(" ") + name;
  // The word tdir already says the directory bit, so it is taken out here; a msg line keeps it in
  // topic=.
  uint8_t topic = tdir ? r[H_TOPIC] & ~TF_TDIR : r[H_TOPIC];
  if (topic) line += " topic=" + hex2(topic);
  if (plain_filler(r)) line += " plain";
  if (tdir) {
    uint32_t pos = text_pos(r);
    // The reader puts a block at the end of MSG.BBS unless told otherwise. The first block at 0
    // needs no at=, since the end starts at 0; a later record pointing back to 0 gets at=0, and
    // the max below keeps the end from moving backwards.
    if (pos != *txt_end) line += " at=" + std::to_string(pos);
    if (lay.block_len[k] < kBlock) line += " short=" + std::to_string(lay.block_len[k]);
    *txt_end = std::max<size_t>(*txt_end, pos + lay.block_len[k]);
  }
  // Only a comment for whoever reads the text: it gives the physical number where it differs from
  // the message number.
  if (get16(r, H_MNUM) != k + 1) line += "  # record " + std::to_string(k + 1);
  return line;
}

// The entries of a block that differ from a blank one; those only partly
// in a short block are left to the hex section.
std::vector<std::string> entry_lines(const uint8_t* block, size_t len) {
  std::vector<std::string> out;
  for (int k = 0; k < kTdirEntries; ++k) {
    // Entries past this one lie further on still, so the loop can stop at the first that does not
    // fit whole.
    if ((k + 1) * static_cast<size_t>(kTdirEntrySize) > len) break;
    const uint8_t* p = block + k * kTdirEntrySize;
    uint8_t blank[kTdirEntrySize];
    blank_entry(k, blank);
    if (std::memcmp(p, blank, kTdirEntrySize) == 0) continue;
    std::string line = "entry " + std::to_string(k);
    if (std::memcmp(p, blank, 25) != 0) {
      std::string name = cstr(p + E_NAME, 25);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      line += " name=" + quote(name);
    }
    if (std::memcmp(p + E_START, blank + E_START, 4) != 0) {
      // Four checked digits mean stoul cannot throw: "001A" becomes start=26. Other bytes are
      // quoted as they stand.
      if (upper_hex(p + E_START, 4))
        line += " start=" +
                std::to_string(std::stoul(
                    std::string(reinterpret_cast<const char*>(p + E_START), 4), nullptr, 16));
      else
        line += " digits=" + quote(std::string(reinterpret_cast<const char*>(p + E_START), 4));
    }
    if (std::memcmp(p + E_TAIL, kNoTail, 19) != 0)
      line += " tail=" + quote(std::string(reinterpret_cast<const char*>(p + E_TAIL), 19));
    out.push_back(line);
  }
  return out;
}

// A user record's filler after the name: letters, or 0 with "plain".
bool plain_user(const uint8_t* u, size_t n) {
  // The filler letter depends on the offset in the record: at 60 it is 'i', as 60 % 26 is 8. The
  // two link bytes are skipped because head= sets them. A piece of 60 bytes or less has no votes
  // and counts as plain.
  int zeros = 0, letters = 0;
  for (size_t k = 60; k < n; ++k) {
    if (k == U_FLINK || k == U_FLINK + 1) continue;
    zeros += u[k] == 0;
    letters += u[k] == 'a' + k % 26;
  }
  return zeros >= letters;
}

std::string user_line(const uint8_t* u, size_t n) {
  std::string name = cstr(u, std::min<size_t>(n, 59));
  std::string line = "user " + quote(name);
  // The last record of the file may be cut short, so the length is checked before the link is
  // read.
  if (n >= U_FLINK + 2 && get16(u, U_FLINK)) line += " head=" + std::to_string(get16(u, U_FLINK));
  if (plain_user(u, n)) line += " plain";
  return line;
}

// A file's contents as a word when it reads as text; else "" and the hex
// section carries it.
std::string file_text(const std::vector<uint8_t>& bytes) {
  // An empty word stands for long or binary contents; describe_base then finds the difference and
  // writes the bytes as hex.
  if (bytes.size() > 256) return "\"\"";
  for (uint8_t c : bytes)
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F) return "\"\"";
  return quote(std::string(bytes.begin(), bytes.end()));
}

// The hex section of one file: the lines where the built bytes differ from
// the real ones (a line past the built end counts as zero there).
std::string hex_section(const std::string& path, const std::vector<uint8_t>& real,
                        const std::vector<uint8_t>& built) {
  std::string out;
  for (size_t at = 0; at < real.size(); at += 16) {
    size_t n = std::min<size_t>(16, real.size() - at);
    bool same = true;
    // Bytes past the built end compare as zero, because the size= of the section lengthens the
    // file before its rows are applied. Rows of zeros there can thus be left out.
    for (size_t k = 0; k < n && same; ++k)
      same = real[at + k] == (at + k < built.size() ? built[at + k] : 0);
    if (same) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "  %08zX:", at);
    out += buf;
    for (size_t k = 0; k < n; ++k) {
      std::snprintf(buf, sizeof buf, " %02X", real[at + k]);
      out += buf;
    }
    // Each absent byte of a short last row is made up by 3 blanks, so the text column lines up: 8
    // bytes leave 24 blanks. The text follows a "#", so the reader skips it.
    out += std::string(3 * (16 - n), ' ') + "  # ";
    for (size_t k = 0; k < n; ++k) {
      uint8_t c = real[at + k];
      out += (c < 0x20 || c >= 0x7F) ? '.' : static_cast<char>(c);
    }
    out += "\n";
  }
  // A difference in length alone still needs the heading, whose size= then does all the work.
  if (out.empty() && real.size() == built.size()) return "";
  return "hex " + quote(path) + " size=" + std::to_string(real.size()) + "\n" + out;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// The inverse of the reader's word rules. An empty string must be quoted or the word would vanish
// from the line; blanks, "#", quotes, backslashes and bytes outside printable ASCII also force
// quotes.
std::string quote(const std::string& s) {
  bool plain = !s.empty();
  for (unsigned char c : s)
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '#' || c == '\\') plain = false;
  if (plain) return s;
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == 0)
      out += "\\0";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      // Two digits for every byte, so a hex digit that follows in the text is not taken into the
      // escape; a tab becomes \x09.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string hex_comment(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t at = 0; at < n; at += 16) {
    char buf[32];
    // Up to 256 bytes the last row starts at F0 at most, so two digits do; longer records get
    // three.
    std::snprintf(buf, sizeof buf, n > 256 ? "#   %03zX:" : "#   %02zX:", at);
    out += buf;
    size_t m = std::min<size_t>(16, n - at);
    for (size_t k = 0; k < m; ++k) {
      std::snprintf(buf, sizeof buf, " %02X", p[at + k]);
      out += buf;
    }
    out += std::string(3 * (16 - m) + 3, ' ');
    for (size_t k = 0; k < m; ++k) {
      uint8_t c = p[at + k];
      out += (c < 0x20 || c >= 0x7F) ? '.' : static_cast<char>(c);
    }
    out += "\n";
  }
  return out;
}

// phys counts from 1 and must name an existing record, as it is not checked here.
std::string record_line(const BaseImage& base, unsigned phys) {
  Layout lay = lay_out(base);
  size_t txt_end = text_pos(base.hdr.data() + (phys - 1) * kHeaderSize);  // no at= for one line
  return line_of(base, lay, phys - 1, &txt_end);
}

std::string describe_base(const BaseImage& base, const DescribeOptions& opt) {
  size_t records = base.hdr.size() / kHeaderSize;
  size_t piece = base.hdr.size() % kHeaderSize;
  std::string d;
  d += "# " + base.hdr_path + ": " + std::to_string(records) + " records";
  if (piece) d += " and a piece of " + std::to_string(piece) + " bytes";
  d += "\n# " + base.txt_path + ": " + std::to_string(base.txt.size()) + " bytes\n";
  if (base.has_users)
    d += "# " + base.users_path + ": " + std::to_string(base.users.size() / kUserSize) + " users\n";
  else
    d += "# no USERLOG.BBS\n";

  Layout lay = lay_out(base);
  size_t txt_end = 0;
  for (size_t k = 0; k < records; ++k) {
    const uint8_t* r = base.hdr.data() + k * kHeaderSize;
    d += line_of(base, lay, k, &txt_end) + "\n";
    if (lay.block_len[k])
      for (const std::string& e : entry_lines(base.txt.data() + text_pos(r), lay.block_len[k]))
        d += "  " + e + "\n";
    if (opt.raw) d += hex_comment(r, kHeaderSize);
  }
  // Gives just the length of the incomplete record; its bytes come from the hex section for
  // MSGHDR.BBS.
  if (piece) d += "trailing " + std::to_string(piece) + "\n";
  // With no user line to imply the file, this directive keeps an empty USERLOG.BBS apart from a
  // missing one.
  if (base.has_users && base.users.empty()) d += "userlog\n";
  for (size_t at = 0; at < base.users.size(); at += kUserSize) {
    size_t n = std::min<size_t>(kUserSize, base.users.size() - at);
    d += user_line(base.users.data() + at, n) + "\n";
    if (opt.raw) d += hex_comment(base.users.data() + at, n);
  }
  if (base.has_enclosures) {
    const std::string& dir = base.enclosure_dir;
    d += "dir " + quote(dir) + "\n";
    for (const EnclosureEntry& e : base.enclosures) {
      std::string path = quote(dir + "/" + e.name);
      if (e.kind == EnclosureEntry::kDirectory)
        d += "dir " + path + "\n";
      else if (e.kind == EnclosureEntry::kLink)
        d += "symlink " + path + " " + quote(e.target) + "\n";
      else if (bytes_of(e.bytes) == dir + "/" + e.name + "\n")
        d += "file " + path + "\n";
      else
        d += "file " + path + " " + file_text(e.bytes) + "\n";
    }
    for (const auto& [p, bytes] : base.link_targets)
      d += "file " + quote(p) + " " + file_text(bytes) + "  # a link leads here\n";
  }

  // What the lines above build, against the real bytes: the rest goes into
  // hex sections, and the whole is read back once more to be sure.
  base_text::BaseFiles got = base_text::parse_base(d);
  // The comparison needs the build made without hex sections, so these are collected apart and
  // appended to d afterwards.
  std::string hex = hex_section("MSGHDR.BBS", base.hdr, got.hdr);
  hex += hex_section("MSG.BBS", base.txt, got.txt);
  if (base.has_users) hex += hex_section("USERLOG.BBS", base.users, got.users);
  auto file_hex = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    // Files are matched by the path the parser returned, so it has to equal the unquoted path
    // written above.
    for (const auto& [p, content] : got.files)
      if (p == path) hex += hex_section(path, bytes, {content.begin(), content.end()});
  };
  for (const EnclosureEntry& e : base.enclosures)
    if (e.kind == EnclosureEntry::kFile) file_hex(base.enclosure_dir + "/" + e.name, e.bytes);
  for (const auto& [p, bytes] : base.link_targets) file_hex(p, bytes);
  if (!hex.empty()) d += "\n# The bytes the lines above cannot say.\n" + hex;
  base_text::BaseFiles again = base_text::parse_base(d);
  // Compares the three data files in full, sizes included; a mismatch means writer and reader
  // disagree, not that the base is bad, hence logic_error.
  if (again.hdr != base.hdr || again.txt != base.txt ||
      (base.has_users && again.users != base.users))
    throw std::logic_error("the description does not build the base it was made from");
  return d;
}

}  // namespace keldoran::dump
