#include "scan/pass2.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scan/pass1.h"
#include "tests/harness/memory_run.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

// What Pass 2 says on the base described, after Pass 1; with tables, then
// the topic link tables and the flags of every record as Pass 2 leaves them,
// entry 0 included ("p:tblink,tflink,flags ").
std::string pass2_on(const std::string& base, bool tables = false) {
  base_text::BaseFiles files = base_text::parse_base(base);
  test::MemoryRun m(files.hdr, files.txt);
  m.r().idx.last_in_sys = 0;
  pass1(m.r());
  size_t before = m.text().size();
  pass2(m.r());
  std::string out = m.text().substr(before);
  const WorkingIndex& x = m.r().idx;
  for (uint16_t p = 0; tables && p < x.last_in_sys; ++p)
    out += std::to_string(p) + ":" + std::to_string(x.msg_tblink[p]) + "," +
           std::to_string(x.msg_tflink[p]) + "," + std::to_string(x.msg_flags[p]) + " ";
  return out;
}

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The range checks at their bounds, one link at a time on message 5 of a
// base whose highest number is 9 (a directory): each link is found invalid
// exactly where its bound says, whichever way the scan comes to judge it.
TEST(Pass2, EachLinkIsJudgedAtItsBounds) {
  struct {
    const char* links;  // the fields of message 5
    const char* found;  // the line about it, or "" for none
  } rows[] = {
      {"blink=4", ""},
      {"blink=5", "Message 5 has invalid blink of 5\n"},
      {"flink=6", ""},
      {"flink=9", ""},
      {"flink=5", "Message 5 has invalid flink of 5\n"},
      {"flink=10", "Message 5 has invalid flink of 10\n"},
      {"wflink=9", ""},
      {"wflink=5", "Message 5 has invalid wflink of 5\n"},
      {"wflink=10", "Message 5 has invalid wflink of 10\n"},
      {"tflink=9", ""},
      {"tflink=4", "Message 5 has invalid tflink of 4\n"},
      {"tflink=10", "Message 5 has invalid tflink of 10\n"},
      {"tblink=4", ""},
      {"tblink=5", "Message 5 has invalid tblink of 5\n"},
      {"tblink=6", "Message 5 has invalid tblink of 6\n"},
      {"tblink=9", ""},   // a directory: the first message of its chain
      {"tblink=10", ""},  // above the highest number: no message to judge it by
      {"repnum=4 reply", ""},
      {"repnum=5 reply", "Message 5 has invalid repnum of 5\n"},
      {"repnum=7", ""},  // no reply number without HF_REPLY
  };
  for (const auto& row : rows) {
    std::string said =
        pass2_on("fill 4\nmsg 5 " + std::string(row.links) + "\nfill 3 from=6\ntdir 9\n");
    if (*row.found == 0) {
      EXPECT_EQ(said.find("has invalid"), std::string::npos) << row.links << "\n" << said;
    } else {
      EXPECT_EQ(said.find(row.found), 0u) << row.links << "\n" << said;
    }
  }
}

// The usual records are gathered in runs, and a record that is not usual
// breaks the run and is judged in full: each kind of such record between
// usual ones, and links that are none or name no record (which the runs
// look up at entry 0) among them. Message 1 is the directory of board 1,
// its chain 2, 3, 4, 5, 6; then messages 9 and 10 (records 7 and 8), and
// 12, the highest (no record holds 7, 8 or 11). The usual records after the one a run broke at
// are gathered as before.
TEST(Pass2, RunsOfUsualRecordsBreakWhereARecordNeedsMore) {
  const std::string chain =
      "tdir 1\nentry 1 start=2\n"
      "msg 2 tblink=1 tflink=3 %2\nmsg 3 tblink=2 tflink=4 %3\nmsg 4 tblink=3 tflink=5 %4\n"
      "msg 5 tblink=4 tflink=6 %5\nmsg 6 tblink=5 %6\nmsg 9 %9\nmsg 10 %10\nmsg 12\n";
  const std::string tables =
      "0:0,0,0 1:0,0,4 2:3,1,0 3:4,2,0 4:5,3,0 5:6,4,0 6:0,5,0 7:0,0,0 8:0,0,0 9:0,0,0 ";
  struct {
    const char* fields[7];  // of messages 2, 3, 4, 5, 6, 9 and 10
    const char* found;      // the report, then the tables as they differ
    const char* differ;     // from those of the plain chain: "p:tblink,tflink,flags"
  } rows[] = {
      {{"", "", "", "", "", "", ""}, "", ""},
      // Waiting chains: two links naming one message cross, unless the
      // second says not to; links to numbers no record holds meet at entry 0.
      {{"wflink=9", "", "wflink=9", "", "", "", ""},
       "Message 9 is where two wflinks cross\n",
       "7:0,0,64"},
      {{"wflink=9", "", "wflink=9 nocross", "", "", "", ""}, "", "7:0,0,64"},
      {{"wflink=7", "wflink=10", "", "wflink=8", "", "", ""},
       "Message 8 is where two wflinks cross\n",
       "0:0,0,64 8:0,0,64"},
      // A forward link whose message has its predecessor already.
      {{"", "", "", "", "", "tflink=10", "tflink=12"}, "", "7:0,0,0 8:0,9,0 9:0,10,0"},
      {{"", "", "", "", "tflink=12", "tflink=12", ""},
       "Message number 12 is already a topic flink for 6!\n"
       "   ==> Topic flink for message 9 would be zeroed\n",
       "9:0,6,0"},
      // A back link not answered, and one whose message has its successor.
      {{"", "", "", "tblink=2", "", "", ""},
       "Message number 2 is already a topic blink for 3!\n"
       "   ==> Topic blink for message 5 would be zeroed\n",
       "4:0,3,0"},
      {{"", "", "", "", "", "tblink=3", ""},
       "Message number 3 is already a topic blink for 4!\n"
       "   ==> Topic blink for message 9 would be zeroed\n",
       ""},
      // Links that are none, or name no record.
      {{"", "", "", "", "", "tblink=7 tflink=11", "tblink=0 tflink=0"}, "", ""},
      // A reply number and reply links, in range and not.
      {{"reply repnum=1 blink=1", "flink=9", "reply repnum=9", "blink=4", "", "", ""},
       "Message 4 has invalid repnum of 9\n   ==> Reply link for message 4 would be zeroed\n",
       ""},
  };
  for (const auto& row : rows) {
    std::string base = chain;
    const char* const numbers[] = {"2", "3", "4", "5", "6", "9", "10"};
    for (int k = 0; k < 7; ++k) {
      std::string key = std::string(" %") + numbers[k] + "\n";
      base.replace(base.find(key), key.size(), std::string(" ") + row.fields[k] + "\n");
    }
    std::string want = tables;
    for (const std::string& d : split_words(row.differ)) {
      std::string at = d.substr(0, d.find(':') + 1);
      size_t from = want.find(" " + at) + 1;
      want.replace(from, want.find(' ', from) - from, d);
    }
    EXPECT_EQ(pass2_on(base, true), row.found + want) << base;
  }
}

}  // namespace
}  // namespace keldoran
