#include "scan/pass2.h"

#include <gtest/gtest.h>

#include <string>

#include "scan/pass1.h"
#include "tests/harness/memory_run.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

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
    std::string base = "fill 4\nmsg 5 " + std::string(row.links) + "\nfill 3 from=6\ntdir 9\n";
    base_text::BaseFiles files = base_text::parse_base(base);
    test::MemoryRun m(files.hdr, files.txt);
    m.r().idx.last_in_sys = 0;
    pass1(m.r());
    size_t before = m.text().size();
    pass2(m.r());
    std::string said = m.text().substr(before);
    if (*row.found == 0) {
      EXPECT_EQ(said.find("has invalid"), std::string::npos) << row.links << "\n" << said;
    } else {
      EXPECT_EQ(said.find(row.found), 0u) << row.links << "\n" << said;
    }
  }
}

}  // namespace
}  // namespace keldoran
