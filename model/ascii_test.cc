#include "model/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace keldoran {
namespace {

// Only a-z fold; the neighbours of both letter ranges, and the bytes whose
// low seven bits are letters, stand for themselves.
TEST(Ascii, OnlyTheAsciiLettersFold) {
  for (int c = 0; c < 256; ++c) {
    uint8_t u = ascii_upper(static_cast<uint8_t>(c));
    if (c >= 'a' && c <= 'z')
      EXPECT_EQ(u, c - 32) << c;
    else
      EXPECT_EQ(u, c) << c;
    EXPECT_EQ(static_cast<uint8_t>(ascii_upper(static_cast<char>(c))), u) << c;
  }
}

TEST(Ascii, EqualIgnoringCase) {
  struct {
    std::string a, b;
    bool equal;
  } rows[] = {
      {"MSGHDR.BBS", "msghdr.bbs", true},
      {"UserLog.Bbs", "USERLOG.BBS", true},
      {"", "", true},
      {"MSG.BBS", "MSG.BBS ", false},    // length counts
      {"MSG.BBS", "MSGHDR.BBS", false},  // a prefix is not the name
      {"@[`{", "@[`{", true},            // the letters' neighbours as they are
      {"@", "`", false},
      {"[", "{", false},
      {"\xC9M1", "\xE9m1", false},  // no folding above 0x7F
      {"\xE9", "\xE9", true},
      {std::string("A\0B", 3), std::string("a\0b", 3), true},
      {std::string("A\0B", 3), "A", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(equal_ignoring_ascii_case(row.a, row.b), row.equal) << row.a << " / " << row.b;
    EXPECT_EQ(equal_ignoring_ascii_case(row.b, row.a), row.equal) << row.b << " / " << row.a;
  }
}

}  // namespace
}  // namespace keldoran
