/*
 * Turns the line-based description of a message base into byte images in memory, then writes those
 * images to a directory. parse_base splits the text into words and feeds one Line at a time to a
 * Builder, which appends records to the header, text and user buffers and remembers the last
 * record and the last topic block, so that later "set" and "entry" lines can patch them. Order
 * therefore matters: a patch line must follow what it patches. Hex sections are collected on the
 * way and applied after the last line, over the finished buffers. write_base touches the disk;
 * parsing does not.
 */
#include "tools/base_text/base_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "model/header.h"

namespace keldoran::base_text {

namespace {

// One topic directory block: 64 entries of 48 bytes, 64 * 48 = 3072. msg() and entry() write the
// 64 and the 48 out as numbers, so a change here has to be made there too.
constexpr int kBlock = 3072;
constexpr int kUser = 512;

// The line number travels with the words so that fail() can name the line. apply_hex builds a Line
// with a number and no words just for that purpose.
struct Line {
  int number;
  std::vector<std::string> words;  // quotes removed, \0 \r \n \\ decoded
};

// A quote may open in the middle of a word, so name="A B" is the single word name=A B, and ""
// alone gives an empty word. Quotes have to close on the same line. Escapes are decoded inside and
// outside quotes.
std::vector<std::string> split_words(const std::string& s, int lineno) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Tested just at the start of a word: in "a#b" the # is an ordinary character, while "a #b"
    // ends after a.
    if (i >= s.size() || s[i] == '#') break;
    std::string w;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      char c = s[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i < s.size()) {
        char e = s[i++];
        // Without two hex digits after it, \x falls to the branch below and gives a plain x: \x4
        // becomes the two characters x4.
        if (e == 'x' && i + 2 <= s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          w += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
          i += 2;
        } else {
          // Other escaped characters stand for themselves, so \" puts a quote in the word without
          // opening or closing anything.
          w += e == '0' ? '\0' : e == 'r' ? '\r' : e == 'n' ? '\n' : e;
        }
      } else {
        w += c;
      }
    }
    if (quoted) throw std::runtime_error("line " + std::to_string(lineno) + ": open quote");
    out.push_back(w);
  }
  return out;
}

[[noreturn]] void fail(const Line& l, const std::string& what) {
  throw std::runtime_error("base line " + std::to_string(l.number) + ": " + what);
}

// Base 0 lets strtoul pick the notation: 0x10 is 16, 10 is ten and 010 is octal 8. The whole word
// has to be used up, so 08 is refused, as its 8 is no octal digit.
unsigned long number(const Line& l, const std::string& v) {
  char* end = nullptr;
  unsigned long n = std::strtoul(v.c_str(), &end, 0);
  if (v.empty() || *end) fail(l, "not a number: " + v);
  return n;
}

// Separators are dropped before the digits are paired, so "0A:1B", "0A_1B" and "0A1B" all give the
// bytes 0A 1B, and "1:2" gives the one byte 12. An empty value gives no bytes and no error.
std::vector<uint8_t> hex_bytes(const Line& l, const std::string& v) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : v)
    if (c != ' ' && c != ':' && c != '_') digits += c;
  if (digits.size() % 2) fail(l, "odd hex: " + v);
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) fail(l, "not hex: " + v);
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Splits at the first = and leaves later ones in the value: set=4=0A gives the key set and the
// value 4=0A, which set_bytes splits again. A flag without = comes back with an empty value.
std::pair<std::string, std::string> key_value(const std::string& w) {
  size_t eq = w.find('=');
  if (eq == std::string::npos) return {w, ""};
  return {w.substr(0, eq), w.substr(eq + 1)};
}

// The offset is read by number(), so it is decimal unless written with 0x, while the bytes are
// hex: 16=0102 puts 01 at offset 16 and 02 at 17. Bytes may run up to the end of the record but
// not past it, so a record keeps its size.
void set_bytes(const Line& l, uint8_t* rec, size_t size, const std::string& spec) {
  auto [k, v] = key_value(spec);
  size_t off = number(l, k);
  std::vector<uint8_t> b = hex_bytes(l, v);
  if (off + b.size() > size) fail(l, "set past the end: " + spec);
  std::memcpy(rec + off, b.data(), b.size());
}

// One line of a hex section: bytes that overwrite the file from an offset.
struct HexLine {
  // Kept because the bounds check comes in apply_hex, long after the line was read, and the error
  // still has to name this line.
  int number;
  uint64_t off;
  std::vector<uint8_t> bytes;
};
struct HexSection {
  int number;
  std::string path;
  uint64_t size;
  std::vector<HexLine> lines;
};

// The state carried from one directive to the next. Records are appended to the buffers in line
// order, and the members after the buffers say what a following hex, set or entry line refers to.
struct Builder {
  BaseFiles b;
  std::vector<HexSection> hex;
  bool in_hex = false;        // hex lines may follow
  std::vector<uint8_t> last;  // which file "set" applies to
  enum { kNone, kHdr, kUserRec } last_kind = kNone;
  // An offset, not a pointer: the buffers move when they grow. It is read just when last_kind
  // names a record.
  size_t last_at = 0;
  int tdir_block = -1;  // index into block_offsets while entries follow

  // The pointer holds until the buffer next grows, so it is taken afresh for each "set" line and
  // not stored.
  uint8_t* last_record() {
    if (last_kind == kHdr) return b.hdr.data() + last_at;
    if (last_kind == kUserRec) return b.users.data() + last_at;
    return nullptr;
  }

  // Lays down the defaults that the keys of a msg line then overwrite. The array's own final NUL
  // is copied too: "ALICE", "ALL" and "Hello" with their NULs make 16 bytes. The Z filler makes a
  // change to those bytes visible, which zeros could hide.
  void plain_message(uint8_t* rec, uint16_t num, uint8_t board, bool filler) {
    std::memset(rec, 0, kHeaderSize);
    put16(rec, H_MNUM, num);
    rec[H_MONTH] = 1;
    rec[H_DAY] = 1;
    rec[H_HOUR] = 12;
    const char names[] = "ALICE\0ALL\0Hello";
    std::memcpy(rec + H_NAMES, names, sizeof names);
    rec[H_BOARD] = board;
    if (filler) {
      std::memset(rec + 70, 'Z', 10);
      std::memset(rec + 93, 'Z', 27);
      std::memset(rec + 126, 'Z', 2);
    }
  }

  // Builds the record in a local array and appends it once the whole line has been accepted. A
  // tdir line takes the same path and also lays out a block in the text buffer, which its record's
  // text position points to.
  void msg(const Line& l, bool is_tdir) {
    if (l.words.size() < 2) fail(l, "message number missing");
    uint8_t rec[kHeaderSize];
    // "plain" is looked for in a pass of its own because the filler has to be down before the
    // other keys are applied, wherever on the line the word stands.
    bool filler = true;
    for (size_t k = 2; k < l.words.size(); ++k)
      if (l.words[k] == "plain") filler = false;
    plain_message(rec, static_cast<uint16_t>(number(l, l.words[1])), 1, filler);
    std::string from = "ALICE", to = "ALL", subj = "Hello";
    bool names_given = false;
    std::vector<std::string> sets;
    bool full = false;
    // -1 means not given, since 0 is a valid value for these three: at=0 puts the block over the
    // start of the text file.
    long short_len = -1, zero_at = -1, block_at = -1;
    std::string sig = "TDIR\r";
    for (size_t k = 2; k < l.words.size(); ++k) {
      auto [key, v] = key_value(l.words[k]);
      // Fields set by name: single bytes, and the big-endian link fields.
      static const std::map<std::string, int> kBytes = {
          {"board", H_BOARD}, {"month", H_MONTH},   {"day", H_DAY},
          {"byte4", 4},       {"hour", H_HOUR},     {"min", H_MINUTE},
          {"sec", H_SECOND},  {"status", H_STATUS}, {"topic", H_TOPIC}};
      static const std::map<std::string, int> kLinks = {{"blink", H_BLINK},   {"flink", H_FLINK},
                                                        {"wflink", H_WFLINK}, {"repnum", H_REPNUM},
                                                        {"tblink", H_TBLINK}, {"tflink", H_TFLINK}};
      // Status flags by name.
      static const std::map<std::string, uint8_t> kFlags = {{"reply", HF_REPLY},
                                                            {"deleted", HF_DELETED},
                                                            {"enclosed", HF_ENCLOSED},
                                                            {"nocross", HF_NOCROSS},
                                                            {"live", HF_LIVE}};
      // Keys apply from left to right. A flag ORs its bit into the status while status= replaces
      // the byte, so "status=0 reply" keeps the flag and "reply status=0" loses it.
      if (key == "plain")
        continue;
      else if (auto b = kBytes.find(key); b != kBytes.end())
        rec[b->second] = static_cast<uint8_t>(number(l, v));
      else if (auto f = kLinks.find(key); f != kLinks.end())
        put16(rec, f->second, static_cast<uint16_t>(number(l, v)));
      else if (auto g = kFlags.find(key); g != kFlags.end())
        rec[H_STATUS] |= g->second;
      else if (key == "from")
        from = v, names_given = true;
      else if (key == "to")
        to = v, names_given = true;
      else if (key == "subj")
        subj = v, names_given = true;
      else if (key == "text")
        put32le(rec + H_TEXT_POS, static_cast<uint32_t>(number(l, v)));
      else if (key == "set")
        sets.push_back(v);
      else if (is_tdir && key == "full")
        full = true;
      else if (is_tdir && key == "short")
        short_len = static_cast<long>(number(l, v));
      else if (is_tdir && key == "zero")
        zero_at = static_cast<long>(number(l, v));
      else if (is_tdir && key == "sig")
        sig = v;
      else if (is_tdir && key == "at")
        block_at = static_cast<long>(number(l, v));
      else
        fail(l, "unknown key: " + key);
    }
    if (names_given) {
      // The three names share one area, each ended by a NUL, so one new name means rebuilding it
      // whole: from=BOB gives BOB, ALL and Hello in 14 bytes. The limit of 62 counts the three
      // NULs, which leaves 59 characters for the names.
      std::string area = from + '\0' + to + '\0' + subj + '\0';
      if (area.size() > 62) fail(l, "names longer than the name area");
      std::memset(rec + H_NAMES, 0, 62);
      std::memcpy(rec + H_NAMES, area.data(), area.size());
    }
    if (is_tdir) {
      // Set after the key loop, so that a topic= on the line cannot clear it; a set= can, as it is
      // applied later still.
      rec[H_TOPIC] |= TF_TDIR;
      uint32_t at =
          block_at >= 0 ? static_cast<uint32_t>(block_at) : static_cast<uint32_t>(b.txt.size());
      put32le(rec + H_TEXT_POS, at);
      std::vector<uint8_t> block(kBlock);
      for (int e = 0; e < 64; ++e) {
        uint8_t* p = block.data() + e * 48;
        // Each format below pads to exactly 25 characters ("Topic " is 6 and the number field 19),
        // and the array has one more for snprintf's NUL, which is not copied into the entry.
        char name[26];
        if (e == 0)
          std::snprintf(name, sizeof name, "%-25s", "TDIR\rDirectory");
        else if (full)
          std::snprintf(name, sizeof name, "Topic %-19d", e);
        else
          std::snprintf(name, sizeof name, "/A%-23s", "");
        std::memcpy(p, name, 25);
        std::memcpy(p + 25, "0000", 4);
        std::memcpy(p + 29, "0000000000000000000", 19);
      }
      // Lays the signature over the start of entry 0 and stops at the end of its 25-byte name. A
      // shorter one leaves the rest standing: sig=XX turns TDIR into XXIR.
      std::memcpy(block.data(), sig.data(), sig.size() < 25 ? sig.size() : 25);
      // Offsets count from the start of the block. The zero goes in before the cut below, so one
      // that lies beyond a short= length is cut off with the rest.
      if (zero_at >= 0 && zero_at < kBlock) block[zero_at] = 0;
      if (short_len >= 0 && short_len < kBlock) block.resize(static_cast<size_t>(short_len));
      // The block goes at the end of MSG.BBS, or with at= over whatever
      // lies there (the file grows with zeros to reach it).
      if (b.txt.size() < at + block.size()) b.txt.resize(at + block.size(), 0);
      std::copy(block.begin(), block.end(), b.txt.begin() + at);
      // Recorded even for a block placed with at=, since entry() finds its block through this list
      // and not through the end of the text buffer.
      b.block_offsets.push_back(at);
      tdir_block = static_cast<int>(b.block_offsets.size()) - 1;
    } else {
      tdir_block = -1;
    }
    // Raw bytes go in last and so win over the named fields, the names and the text position,
    // wherever set= stands on the line.
    for (const std::string& s : sets) set_bytes(l, rec, kHeaderSize, s);
    last_kind = kHdr;
    // Taken before the insert, when the old size is where the new record will start.
    last_at = b.hdr.size();
    b.hdr.insert(b.hdr.end(), rec, rec + kHeaderSize);
  }

  // Patches one 48-byte entry of the latest topic block: name in bytes 0 to 24, four start digits
  // from 25, a tail of 19 from 29. Entry 3 of a block at 3072 lies at 3072 + 3 * 48 = 3216.
  void entry(const Line& l) {
    if (tdir_block < 0) fail(l, "entry without a tdir before it");
    if (l.words.size() < 2) fail(l, "entry number missing");
    unsigned long k = number(l, l.words[1]);
    if (k >= 64) fail(l, "entry number above 63");
    size_t at = b.block_offsets[tdir_block] + k * 48;
    // Measured against the end of the text buffer. After a tdir with short=100 at the end of the
    // file, entries 0 and 1 fit in 96 bytes and entry 2, which would end at 144, is refused.
    if (at + 48 > b.txt.size()) fail(l, "entry beyond a short block");
    uint8_t* p = b.txt.data() + at;
    for (size_t w = 2; w < l.words.size(); ++w) {
      auto [key, v] = key_value(l.words[w]);
      if (key == "name") {
        char name[26];
        // Pads a short name with blanks and cuts a long one at 25, so the entry's later fields
        // stay where they are.
        std::snprintf(name, sizeof name, "%-25.25s", v.c_str());
        std::memcpy(p, name, 25);
      } else if (key == "start") {
        char digits[5];
        // The start is stored as upper-case hex text: start=300 becomes 012C. digits= stores its
        // four characters unchecked, for values that are not hex at all.
        std::snprintf(digits, sizeof digits, "%04lX", number(l, v));
        std::memcpy(p + 25, digits, 4);
      } else if (key == "digits") {
        if (v.size() != 4) fail(l, "digits are 4 characters");
        std::memcpy(p + 25, v.data(), 4);
      } else if (key == "tail") {
        if (v.size() != 19) fail(l, "a tail is 19 characters");
        std::memcpy(p + 29, v.data(), 19);
      } else {
        fail(l, "unknown entry key: " + key);
      }
    }
  }

  // Appends a 512-byte user record and switches the user log on, as a base has none by default.
  void user(const Line& l) {
    if (l.words.size() < 2) fail(l, "user name missing");
    uint8_t rec[kUser];
    bool plain = false;
    for (size_t w = 2; w < l.words.size(); ++w)
      if (l.words[w] == "plain") plain = true;
    // The letter depends on the offset (byte 60 is an i, since 60 % 26 is 8), so bytes that shift
    // show up as well as bytes that change.
    for (int k = 0; k < kUser; ++k) rec[k] = plain ? 0 : static_cast<uint8_t>('a' + k % 26);
    std::memset(rec, 0, 60);
    const std::string& name = l.words[1];
    // At most 59 characters, so that at least one of the 60 zeroed bytes remains to end the name.
    if (name.size() >= 60) fail(l, "user name too long for the test layout");
    std::memcpy(rec, name.data(), name.size());
    // Clears the filler letters from the two bytes that head= sets, so a user without head= has 0
    // there.
    put16(rec, 133, 0);
    for (size_t w = 2; w < l.words.size(); ++w) {
      auto [key, v] = key_value(l.words[w]);
      if (key == "head")
        put16(rec, 133, static_cast<uint16_t>(number(l, v)));
      else if (key == "set")
        set_bytes(l, rec, kUser, v);
      else if (key != "plain")
        fail(l, "unknown user key: " + key);
    }
    b.has_users = true;
    last_kind = kUserRec;
    last_at = b.users.size();
    b.users.insert(b.users.end(), rec, rec + kUser);
  }

  void hex_line(const Line& l) {
    const std::string& w = l.words[0];
    // Drops the colon and puts 0x in front, so the offset is read as hex without a prefix: "1A0:"
    // is 416.
    HexLine h{l.number, number(l, "0x" + w.substr(0, w.size() - 1)), {}};
    for (size_t k = 1; k < l.words.size(); ++k) {
      std::vector<uint8_t> one = hex_bytes(l, l.words[k]);
      h.bytes.insert(h.bytes.end(), one.begin(), one.end());
    }
    hex.back().lines.push_back(std::move(h));
  }

  void hex_section(const Line& l) {
    // The rfind from position 0 is a prefix test. The path is not looked up until apply_hex, when
    // the list of files is complete.
    if (l.words.size() != 3 || l.words[2].rfind("size=", 0) != 0) fail(l, "hex PATH size=N");
    hex.push_back({l.number, l.words[1], number(l, l.words[2].substr(5)), {}});
    in_hex = true;
  }

  // The hex sections, once everything else is built: each makes its file
  // exactly size bytes long and overwrites the bytes its lines give.
  void apply_hex() {
    for (const HexSection& h : hex) {
      Line l{h.number, {}};
      // One of these two gets set: the three data files are byte vectors, other files are strings.
      // If two "file" lines share a path the last is taken, which is also the one write_base
      // leaves on disk.
      std::string* file = nullptr;
      std::vector<uint8_t>* data = nullptr;
      if (h.path == "MSGHDR.BBS")
        data = &b.hdr, b.has_hdr = true;
      else if (h.path == "MSG.BBS")
        data = &b.txt, b.has_txt = true;
      else if (h.path == "USERLOG.BBS")
        data = &b.users, b.has_users = true;
      else
        for (auto& [p, content] : b.files)
          if (p == h.path) file = &content;
      if (!data && !file) fail(l, "hex names no data file and no file before it: " + h.path);
      if (data)
        data->resize(h.size, 0);
      else
        file->resize(h.size, '\0');
      for (const HexLine& x : h.lines) {
        // The size is fixed before the bytes go in, so a line cannot make the file longer. Where
        // lines or sections overlap, the later one wins.
        if (x.off + x.bytes.size() > h.size)
          fail(Line{x.number, {}}, "hex line past the size of " + h.path);
        for (size_t k = 0; k < x.bytes.size(); ++k) {
          if (data)
            (*data)[x.off + k] = x.bytes[k];
          else
            (*file)[x.off + k] = static_cast<char>(x.bytes[k]);
        }
      }
    }
  }

  void line(const Line& l) {
    const std::string& d = l.words[0];
    // A first word ending in a colon continues the open hex section; another directive closes it.
    // Blank and comment lines do not get here, so they may stand between hex lines.
    if (in_hex && d.size() > 1 && d.back() == ':') return hex_line(l);
    in_hex = false;
    if (d == "hex")
      hex_section(l);
    else if (d == "msg")
      msg(l, false);
    else if (d == "tdir")
      msg(l, true);
    else if (d == "entry")
      entry(l);
    else if (d == "empty") {
      last_kind = kHdr;
      last_at = b.hdr.size();
      b.hdr.resize(b.hdr.size() + kHeaderSize, 0);
      tdir_block = -1;
    } else if (d == "raw") {
      // The words are joined before decoding, so the 128 bytes may be written with blanks between
      // them.
      std::string all;
      for (size_t w = 1; w < l.words.size(); ++w) all += l.words[w];
      std::vector<uint8_t> bytes = hex_bytes(l, all);
      if (bytes.size() != kHeaderSize) fail(l, "raw needs 128 bytes");
      last_kind = kHdr;
      last_at = b.hdr.size();
      b.hdr.insert(b.hdr.end(), bytes.begin(), bytes.end());
      tdir_block = -1;
    } else if (d == "set") {
      uint8_t* rec = last_record();
      if (!rec) fail(l, "set without a record before it");
      for (size_t w = 1; w < l.words.size(); ++w)
        set_bytes(l, rec, last_kind == kHdr ? kHeaderSize : kUser, l.words[w]);
    } else if (d == "fill") {
      if (l.words.size() < 2) fail(l, "fill count missing");
      unsigned long count = number(l, l.words[1]), from = 1, board = 1;
      for (size_t w = 2; w < l.words.size(); ++w) {
        auto [key, v] = key_value(l.words[w]);
        if (key == "from")
          from = number(l, v);
        else if (key == "board")
          board = number(l, v);
        else
          fail(l, "unknown fill key: " + key);
      }
      size_t at = b.hdr.size();
      b.hdr.resize(at + count * kHeaderSize);
      for (unsigned long k = 0; k < count; ++k)
        plain_message(b.hdr.data() + at + k * kHeaderSize, static_cast<uint16_t>(from + k),
                      static_cast<uint8_t>(board), true);
      // A fill of 0 adds no record, so a "set" right after it is refused and the last_at computed
      // below is not used.
      last_kind = count ? kHdr : kNone;
      last_at = b.hdr.size() - kHeaderSize;
      tdir_block = -1;
    } else if (d == "trailing") {
      unsigned long k = l.words.size() > 1 ? number(l, l.words[1]) : 0;
      b.hdr.resize(b.hdr.size() + k, 0x77);
      // The extra bytes are not a record, so a "set" after them has nothing to apply to.
      last_kind = kNone;
    } else if (d == "user")
      user(l);
    else if (d == "file") {
      if (l.words.size() < 2) fail(l, "file path missing");
      b.files.push_back({l.words[1], l.words.size() > 2 ? l.words[2] : l.words[1] + "\n"});
    } else if (d == "dir") {
      if (l.words.size() < 2) fail(l, "dir path missing");
      b.dirs.push_back(l.words[1]);
    } else if (d == "symlink") {
      if (l.words.size() < 3) fail(l, "symlink needs a path and a target");
      b.symlinks.push_back({l.words[1], l.words[2]});
    } else if (d == "omit") {
      if (l.words.size() < 2) fail(l, "omit what?");
      // Clears the flag and keeps the bytes. A later "user" or "userlog" line, or a hex section
      // for the file, switches it on again.
      if (l.words[1] == "MSGHDR.BBS")
        b.has_hdr = false;
      else if (l.words[1] == "MSG.BBS")
        b.has_txt = false;
      else if (l.words[1] == "USERLOG.BBS")
        b.has_users = false;
      else
        fail(l, "omit names a data file");
    } else if (d == "path") {
      if (l.words.size() < 2) fail(l, "path NAME=REL");
      auto [k, v] = key_value(l.words[1]);
      b.where[k] = v;
    } else if (d == "noxapath") {
      b.noxapath = l.words.size() > 1 ? l.words[1] : "";
      // Tells a NOXAPATH set to the empty string from one that was not given.
      b.noxapath_set = true;
    } else if (d == "userlog") {
      b.has_users = true;  // an empty USERLOG.BBS
    } else {
      fail(l, "unknown directive: " + d);
    }
  }
};

// Makes the directory before each slash and leaves out what follows the last one: for /t/b/f it
// tries /t and /t/b. Results are ignored because most of these usually exist; if one is really
// missing, opening the file in it fails.
void make_parents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

void write_file(const std::string& path, const void* data, size_t n) {
  make_parents(path);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  // The last bytes leave the buffer at the close: a full disk shows there.
  f.close();
  // One test covers the open, the write and the close, because a stream that has failed stays
  // failed.
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

BaseFiles parse_base(const std::string& text) {
  Builder bld;
  std::istringstream in(text);
  std::string s;
  int lineno = 0;
  while (std::getline(in, s)) {
    ++lineno;
    Line l{lineno, split_words(s, lineno)};
    // Builder::line reads the first word without a check, so lines left empty by blanks or a
    // comment must be skipped here. They still count in lineno.
    if (!l.words.empty()) bld.line(l);
  }
  // Has to come after the last line: the sections set final sizes, and a record appended later
  // would land behind them.
  bld.apply_hex();
  return bld.b;
}

// Existing files are overwritten and other contents of dir stay. Plain files follow the data
// files, so a "file" line for the same path replaces the data file.
void write_base(const BaseFiles& b, const std::string& dir) {
  auto place = [&](const char* name) {
    auto it = b.where.find(name);
    return dir + "/" + (it == b.where.end() ? std::string(name) : it->second);
  };
  for (const std::string& d : b.dirs) {
    // The closing slash makes make_parents create the directory itself as well as its parents.
    make_parents(dir + "/" + d + "/");
  }
  if (b.has_hdr) write_file(place("MSGHDR.BBS"), b.hdr.data(), b.hdr.size());
  if (b.has_txt) write_file(place("MSG.BBS"), b.txt.data(), b.txt.size());
  if (b.has_users) write_file(place("USERLOG.BBS"), b.users.data(), b.users.size());
  for (const auto& [p, content] : b.files)
    write_file(dir + "/" + p, content.data(), content.size());
  for (const auto& [p, target] : b.symlinks) {
    make_parents(dir + "/" + p);
    // The target goes in as written, without dir in front, so a relative one is resolved from the
    // directory of the link. It need not exist, but the link's own path must still be free.
    if (::symlink(target.c_str(), (dir + "/" + p).c_str()) != 0)
      throw std::runtime_error("cannot make symlink " + p);
  }
}

}  // namespace keldoran::base_text
