#include "tests/harness/write_scope.h"

#include <gtest/gtest.h>

#include "model/header.h"
#include "tests/harness/kept_files.h"
#include "waiting/user_record.h"

namespace keldoran::test {
namespace {

// A file of one byte. (Made as a string, where a literal assigned to a
// file's bytes would do as well: GCC 12 warns of an overlap that cannot
// happen, -Wrestrict, when an optimised build inlines the assignment.)
std::string one_byte(char c) { return std::string(1, c); }

// Two headers, the second a topic directory whose block is the second
// 3072 bytes of MSG.BBS; two users; one enclosure file.
FileBytes small_base() {
  FileBytes b;
  std::string hdr(2 * kHeaderSize, '\0');
  hdr[kHeaderSize + H_TOPIC] = static_cast<char>(TF_TDIR);
  hdr[kHeaderSize + H_TEXT_POS + 1] = 0x0C;  // text position 3072
  b["MSGHDR.BBS"] = hdr;
  b["MSG.BBS"] = std::string(3 * 3072, 't');
  b["USERLOG.BBS"] = std::string(2 * kUserSize, 'u');
  b["enc"] = "<dir>";
  b["enc/00001.ENC"] = one_byte('x');
  return b;
}

TEST(WriteScope, TellsRepairsFromDamage) {
  struct Case {
    const char* what;
    std::string file;
    size_t byte;  // set to a new value; SIZE_MAX: the file is removed
    bool in_scope;
  };
  const size_t second = kHeaderSize;
  // The directory covers bytes 3072 to 6143, so the cases take its last byte and the nearest byte
  // on either side, 3071 and 6144, to catch a bound that is off by one. Cases in the second header
  // or second user show that offsets are taken within a record, not from the start of the file.
  const Case cases[] = {
      {"nothing", "", 0, true},
      {"a blink", "MSGHDR.BBS", H_BLINK + 1, true},
      {"a tflink of the second record", "MSGHDR.BBS", second + H_TFLINK, true},
      {"the number", "MSGHDR.BBS", H_MNUM, true},
      {"the status", "MSGHDR.BBS", H_STATUS, true},
      {"the topic flags", "MSGHDR.BBS", H_TOPIC, true},
      {"a name", "MSGHDR.BBS", H_NAMES + 3, false},
      {"the date", "MSGHDR.BBS", H_MONTH, false},
      {"the text position", "MSGHDR.BBS", second + H_TEXT_POS, false},
      {"the board", "MSGHDR.BBS", H_BOARD, false},
      {"the last byte", "MSGHDR.BBS", second + kHeaderSize - 1, false},
      {"an entry of the directory", "MSG.BBS", 3072 + 25, true},
      {"the last byte of the directory", "MSG.BBS", 2 * 3072 - 1, true},
      {"message text before it", "MSG.BBS", 3071, false},
      {"message text after it", "MSG.BBS", 2 * 3072, false},
      {"a waiting-chain head", "USERLOG.BBS", kUserSize + U_FLINK + 1, true},
      {"a user name", "USERLOG.BBS", kUserSize + 2, false},
      {"an orphan deleted", "enc/00001.ENC", SIZE_MAX, true},
      {"a data file removed", "USERLOG.BBS", SIZE_MAX, false},
      {"the enclosure directory removed", "enc", SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    FileBytes before = small_base(), after = before;
    if (c.file.empty()) {
    } else if (c.byte == SIZE_MAX) {
      after.erase(c.file);
    } else {
      // XOR with a nonzero value changes the byte whatever it held. The file must be one that
      // small_base makes, and the offset must lie inside it, since operator[] checks neither.
      after[c.file][c.byte] ^= 0x5A;
    }
    EXPECT_EQ(out_of_write_scope(before, after).empty(), c.in_scope) << c.what;
  }
}

TEST(WriteScope, NoFileGrowsShrinksOrAppears) {
  FileBytes before = small_base();
  FileBytes grown = before, shrunk = before, added = before, changed = before;
  grown["MSG.BBS"] += "t";
  shrunk["MSGHDR.BBS"].pop_back();
  added["enc/00002.ENC"] = one_byte('x');
  changed["enc/00001.ENC"] = one_byte('y');
  EXPECT_NE(out_of_write_scope(before, grown), "");
  EXPECT_NE(out_of_write_scope(before, shrunk), "");
  EXPECT_NE(out_of_write_scope(before, added), "");
  EXPECT_NE(out_of_write_scope(before, changed), "");
}

// The data files are the ones the search finds, by their whole names: an
// enclosure file whose name ends like one is still an enclosure file, and
// a data file in another case of letters is still the data file.
TEST(WriteScope, KnowsTheDataFilesByTheirWholeNames) {
  FileBytes before = small_base();
  before["enc/EghijklmnMSGHDR.BBS"] = one_byte('x');
  before["enc/EghijklmnMSG.BBS"] = one_byte('x');
  before["enc/EghijklmnUSERLOG.BBS"] = one_byte('x');
  EXPECT_EQ(data_file_key(before, "MSGHDR.BBS"), "MSGHDR.BBS");
  FileBytes after = before;
  after["MSG.BBS"][3072 + 25] ^= 0x5A;  // a directory entry repaired
  EXPECT_EQ(out_of_write_scope(before, after), "");
  after["enc/EghijklmnMSGHDR.BBS"] = one_byte('y');
  EXPECT_NE(out_of_write_scope(before, after), "");

  FileBytes lower;
  for (const auto& [path, content] : small_base()) {
    std::string name = path;
    if (name.find('/') == std::string::npos && name != "enc") name[0] = 'm';
    lower[name] = content;
  }
  EXPECT_EQ(data_file_key(lower, "MSGHDR.BBS"), "mSGHDR.BBS");
  FileBytes lower_after = lower;
  lower_after["mSGHDR.BBS"][H_NAMES] ^= 0x5A;
  EXPECT_NE(out_of_write_scope(lower, lower_after), "");
  EXPECT_EQ(data_file_key(lower, "USERLOG.BBS"), "");
}

TEST(KeptFiles, FindsTheHeaderFileBesideALookAlike) {
  FileBytes before = small_base();
  before["msghdr.bbs"] = before["MSGHDR.BBS"];
  before.erase("MSGHDR.BBS");
  before["msghdr.bbs"][H_MNUM + 1] = 1;  // message 1 claims enc/EM1
  before["msghdr.bbs"][H_STATUS] = static_cast<char>(HF_ENCLOSED);
  before["enc/EM1"] = one_byte('x');
  before["enc/EghijklmnMSGHDR.BBS"] = one_byte('x');
  FileBytes after = before;
  after.erase("enc/EM1");
  EXPECT_NE(lost_claimed_file(before, after, "enc/"), "");
  after["msghdr.bbs"][H_STATUS] = static_cast<char>(HF_ENCLOSED | HF_DELETED);
  EXPECT_EQ(lost_claimed_file(before, after, "enc/"), "");
}

}  // namespace
}  // namespace keldoran::test
