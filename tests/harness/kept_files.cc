/*
 * Compares the bytes of a base before and after a run and describes the first live message whose
 * files vanished. Header records are paired by position, and the enclosure files on each side are
 * first reduced to sets of numbers, so one pass over the records decides.
 */
#include "tests/harness/kept_files.h"

#include <cstdint>
#include <set>

#include "enclosure/enclosure_name.h"
#include "model/header.h"

namespace keldoran::test {

namespace {

// The pointer leads into the map passed in, and is null when that map has no header file.
const std::string* headers_of(const FileBytes& files) {
  std::string key = data_file_key(files, "MSGHDR.BBS");
  return key.empty() ? nullptr : &files.at(key);
}

// The numbers that have at least one enclosure file in the directory.
std::set<uint16_t> numbers_with_files(const FileBytes& files, const std::string& dir) {
  std::set<uint16_t> out;
  for (const auto& [path, content] : files) {
    if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) continue;
    std::string name = path.substr(dir.size());
    if (name.find('/') == std::string::npos && is_enclosure_name(name))
      out.insert(enclosure_number(name));
  }
  return out;
}

}  // namespace

std::string lost_claimed_file(const FileBytes& before, const FileBytes& after,
                              const std::string& enclosure_dir) {
  const std::string* a = headers_of(before);
  const std::string* b = headers_of(after);
  // Records pair by index only while both header files have the same length; otherwise nothing is
  // judged.
  if (!a || !b || a->size() != b->size()) return "";
  std::set<uint16_t> had = numbers_with_files(before, enclosure_dir);
  std::set<uint16_t> has = numbers_with_files(after, enclosure_dir);
  size_t records = a->size() / kHeaderSize;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* old_rec = reinterpret_cast<const uint8_t*>(a->data()) + i * kHeaderSize;
    const uint8_t* new_rec = reinterpret_cast<const uint8_t*>(b->data()) + i * kHeaderSize;
    uint16_t n = get16(old_rec, H_MNUM);
    // An empty record among the last four ends the base; nothing after it
    // is a message.
    if (n == kEmptyNumber && i + 4 >= records) break;
    // With 10 records, an empty one at index 5 is skipped here, while one at index 6 has already
    // ended the loop.
    if (n == kEmptyNumber || n == kInvalidNumber) continue;
    // The claim comes from the old record, the deletion from the new one.
    if (!(old_rec[H_STATUS] & HF_ENCLOSED) || (new_rec[H_STATUS] & HF_DELETED)) continue;
    if (had.count(n) && !has.count(n))
      return "message " + std::to_string(n) + " (record " + std::to_string(i + 1) +
             ") stays in the base and claimed a file, but its files are gone";
  }
  return "";
}

}  // namespace keldoran::test
