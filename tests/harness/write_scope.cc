/*
 * Compares two snapshots of a message base and tells the first change that a fix run may not make.
 * The three data files are found by name in the earlier snapshot, and each goes to a checker that
 * knows which of its bytes may differ; the contents of other files must match exactly. The
 * checkers walk both strings by the length of the earlier one, so the sizes must be compared
 * before they are called.
 */
#include "tests/harness/write_scope.h"

#include <cstdint>
#include <vector>

#include "model/ascii.h"
#include "model/header.h"
#include "model/search.h"
#include "patch/tdir.h"
#include "waiting/user_record.h"

namespace keldoran::test {

namespace {

// The header bytes that repairs write.
bool header_byte_writable(size_t off) {
  switch (off) {
    case H_MNUM:
    case H_MNUM + 1:
    case H_STATUS:
    case H_TOPIC:
      return true;
    default:
      // Half-open ranges: each ends two bytes past the start of its last link, so both bytes of
      // that link count. Whatever lies between the first and last field is writable too.
      return (off >= H_REPNUM && off < H_WFLINK + 2) || (off >= H_TBLINK && off < H_TFLINK + 2);
  }
}

std::string where(const std::string& path, size_t i, const char* what) {
  return path + " byte " + std::to_string(i) + ": " + what;
}

std::string check_headers(const std::string& path, const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // A header cut off at the end of the file may not change at all. With 128-byte headers and 300
    // bytes, byte 260 gives 256 + 128 = 384, past the end, so it is refused.
    bool whole_record = i / kHeaderSize * kHeaderSize + kHeaderSize <= a.size();
    if (!whole_record || !header_byte_writable(i % kHeaderSize))
      return where(path, i, "a header byte that no repair writes changed");
  }
  return "";
}

// Changes must lie within the block of a record that claimed to be a topic
// directory before the run.
std::string check_text(const std::string& path, const std::string& a, const std::string& b,
                       const std::string& headers) {
  std::vector<uint64_t> blocks;
  for (size_t r = 0; r + kHeaderSize <= headers.size(); r += kHeaderSize) {
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(headers.data() + r);
    if (rec[H_TOPIC] & TF_TDIR) blocks.push_back(text_pos(rec));
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool in_block = false;
    // Blocks may overlap or run past the end of the file; a byte needs to lie in just one. A block
    // at 3072 covers bytes 3072 to 6143.
    for (uint64_t start : blocks) in_block |= i >= start && i < start + kTdirSize;
    if (!in_block) return where(path, i, "a text byte outside every topic directory changed");
  }
  return "";
}

std::string check_users(const std::string& path, const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t off = i % kUserSize;
    bool whole_record = i / kUserSize * kUserSize + kUserSize <= a.size();
    if (!whole_record || (off != U_FLINK && off != U_FLINK + 1))
      return where(path, i, "a user record byte other than the waiting-chain head changed");
  }
  return "";
}

}  // namespace

std::string data_file_key(const FileBytes& files, const std::string& name) {
  if (files.count(name)) return name;
  for (const auto& [path, content] : files)  // in byte order, as the search takes them
    if (path.find('/') == std::string::npos && equal_ignoring_ascii_case(path, name)) return path;
  return "";
}

std::string out_of_write_scope(const FileBytes& before, const FileBytes& after) {
  for (const auto& [path, content] : after)
    if (!before.count(path)) return path + ": a file appeared";
  // Keys come from the earlier snapshot, so a data file renamed by the run is told as a file that
  // appeared.
  const std::string hdr_key = data_file_key(before, "MSGHDR.BBS");
  const std::string txt_key = data_file_key(before, "MSG.BBS");
  const std::string users_key = data_file_key(before, "USERLOG.BBS");
  const std::string headers = hdr_key.empty() ? "" : before.at(hdr_key);
  for (const auto& [path, a] : before) {
    bool hdr = path == hdr_key, txt = path == txt_key, users = path == users_key;
    auto found = after.find(path);
    if (found == after.end()) {
      // The directory entry "enc" has no slash, so losing it is a fault although files below it
      // may go.
      if (hdr || txt || users || path.find('/') == std::string::npos) return path + ": removed";
      continue;  // an enclosure file deleted as an orphan
    }
    const std::string& b = found->second;
    // Must precede the checkers, which would otherwise read past the end of a shorter b.
    if (a.size() != b.size()) return path + ": the length changed";
    std::string fault = hdr      ? check_headers(path, a, b)
                        : txt    ? check_text(path, a, b, headers)
                        : users  ? check_users(path, a, b)
                        : a != b ? path + ": the contents changed"
                                 : "";
    if (!fault.empty()) return fault;
  }
  return "";
}

}  // namespace keldoran::test
