/*
 * Logs a finding, a write and the action that repairs it to a stream in memory, then parses the
 * lines back. The file name carries byte values 1 to 255, so decoding it checks bytes_as_text over
 * that range.
 */
#include "report/findings_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace keldoran {
namespace {

std::vector<nlohmann::json> lines_of(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
  return out;
}

// Every byte of a text from the base, NUL and those above 127 included,
// reaches the log as the character of its number, and the line parses.
TEST(FindingsLog, TextsCarryEveryByte) {
  std::string all;
  // Starts at 1 because the name is passed as a C string, which a zero byte would end.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  {
    FindingsLog log(f);
    log.begin(true);
    Value v[] = {7, all.c_str()};
    log.entry("orphaned_files", Code::file_orphaned, v, 2, "File for message 7 ...\n",
              Status::none);
    // Must come before the action, as writes go with the next action logged. The length is
    // explicit because the first byte is zero.
    log.wrote(all, 128, "\x00\xff", 2);
    Value a[] = {7, all.c_str()};
    log.entry("orphaned_files", Code::file_deleted, a, 2, "   ==> File has been deleted\n\n",
              Status::done);
    FindingsLog::End e;
    e.fixup = true;
    e.fixed = 1;
    e.committed = true;
    e.exit_code = 10;
    log.end(e);
    EXPECT_TRUE(log.ok());
  }
  // Closing brings buf and len up to date, so they are read only after it.
  std::fclose(f);
  std::vector<nlohmann::json> j = lines_of(std::string(buf, len));
  std::free(buf);
  // Run, finding, action and summary: the write gets no line of its own.
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["format"], "keldoran-findings");
  EXPECT_EQ(j[0]["mode"], "fixup");
  // The finding takes the action that follows it.
  EXPECT_EQ(j[1]["type"], "finding");
  EXPECT_EQ(j[1]["action"], "delete_file");
  EXPECT_EQ(j[1]["status"], "done");
  EXPECT_EQ(j[1]["message"], 7);
  std::u32string chars;
  std::string file = j[1]["file"];
  for (size_t k = 0; k < file.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(file[k]);
    // Undoes the two-byte form: 0xE9 is stored as C3 A9, and (3 << 6) | 0x29 gives 0xE9 back.
    chars.push_back(c < 0x80 ? c : ((c & 0x1F) << 6) | (file[++k] & 0x3F));
  }
  ASSERT_EQ(chars.size(), all.size());
  for (size_t k = 0; k < all.size(); ++k)
    EXPECT_EQ(chars[k], static_cast<unsigned char>(all[k])) << k;
  EXPECT_EQ(j[2]["text"], "   ==> File has been deleted");
  EXPECT_EQ(j[2]["writes"][0]["offset"], 128);
  EXPECT_EQ(j[2]["writes"][0]["bytes"], "00ff");
  EXPECT_EQ(j[3]["counts"]["file_orphaned"], 1);
  EXPECT_EQ(j[3]["committed"], true);
  EXPECT_EQ(j[3]["exit"], 10);
}

}  // namespace
}  // namespace keldoran
