// The dump against the reader: odd bytes of every kind come back exactly,
// through the hex section where the lines cannot say them; the chains
// through a record, and their graph, show every link where it leads.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/header.h"
#include "tools/base_text/base_text.h"
#include "tools/dump/chains.h"
#include "tools/dump/describe.h"
#include "tools/dump/image.h"

namespace keldoran::dump {
namespace {

// The base a description builds, as the dump would have read it (the
// enclosure directory "enc", when the description makes it).
BaseImage image_of(const std::string& description) {
  // Parsing alone stands in for load_base here, so no file is touched and the three paths below
  // are merely the names the data files would have been found under.
  base_text::BaseFiles f = base_text::parse_base(description);
  BaseImage b;
  b.hdr = f.hdr;
  b.txt = f.txt;
  b.users = f.users;
  b.has_users = f.has_users;
  b.hdr_path = "MSGHDR.BBS";
  b.txt_path = "MSG.BBS";
  b.users_path = "USERLOG.BBS";
  for (const std::string& d : f.dirs)
    if (d == "enc") b.has_enclosures = true, b.enclosure_dir = "enc";
  // rfind with position 0 is a prefix test, and substr(4) drops "enc/", so "enc/EM5" becomes the
  // entry EM5 while "enc" itself gives no entry.
  for (const std::string& d : f.dirs)
    if (d.rfind("enc/", 0) == 0)
      b.enclosures.push_back({d.substr(4), EnclosureEntry::kDirectory, {}, ""});
  // Nothing checks the prefix for files and links, so a description used with this helper must put
  // them under "enc/". Entries come out grouped by kind, directories first, then files, then
  // links, where load_base sorts them by name.
  for (const auto& [p, content] : f.files)
    b.enclosures.push_back(
        {p.substr(4), EnclosureEntry::kFile, {content.begin(), content.end()}, ""});
  for (const auto& [p, target] : f.symlinks)
    b.enclosures.push_back({p.substr(4), EnclosureEntry::kLink, {}, target});
  return b;
}

// Parses d again and compares it with the image it was written from: header, text and users byte
// for byte, and regular enclosure files by name and content. Directories and links are not
// compared. The description is printed on most failures because the differing bytes alone don't
// tell which line produced them.
void expect_round_trip(const BaseImage& b, const std::string& d, const std::string& what) {
  base_text::BaseFiles got = base_text::parse_base(d);
  EXPECT_EQ(got.hdr, b.hdr) << what << "\n" << d;
  EXPECT_EQ(got.txt, b.txt) << what << "\n" << d;
  EXPECT_EQ(got.has_users, b.has_users) << what;
  EXPECT_EQ(got.users, b.users) << what << "\n" << d;
  // Counted so that the size check at the end also catches a file the description added: the loop
  // only proves that each expected one is there.
  size_t files = 0;
  for (const EnclosureEntry& e : b.enclosures) {
    if (e.kind != EnclosureEntry::kFile) continue;
    ++files;
    bool found = false;
    // Looked up by path, not by position, because the two lists need not be in the same order.
    for (const auto& [p, content] : got.files)
      if (p == "enc/" + e.name) {
        found = true;
        EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), e.bytes)
            << what << " " << p;
      }
    EXPECT_TRUE(found) << what << ": enc/" << e.name;
  }
  EXPECT_EQ(got.files.size(), files) << what;
}

TEST(Dump, EveryByteComesBackAndOnlyOddOnesNeedTheHexSection) {
  struct Row {
    const char* what;
    const char* base;
    bool needs_hex;
  };
  // Each base is itself a description; needs_hex tells whether its odd bytes must end up in a hex
  // section. In the row with trailing 37 and size=293, two records of 128 bytes make 256, and 256
  // + 37 = 293. Its hex line at 0x110, which is 272, therefore writes into the short tail, 16
  // bytes past its start.
  const Row rows[] = {
      {"plain fields, names, flags, dates",
       "msg 1 board=7 month=12 day=31 hour=0 min=59 sec=30 byte4=9 from=\"A B\" to=\"#x\" "
       "subj=\"q\\\"uote\" blink=2 flink=3 wflink=4 repnum=5 tblink=6 tflink=7 text=99 reply "
       "deleted enclosed nocross live\nmsg 2 plain status=0x28 topic=0x01\nempty\nfill 3 from=9\n",
       false},
      {"directories with entries, one at a chosen place, a short last one",
       "tdir 1\n  entry 1 name=Welcome start=2\n  entry 2 name=Odd digits=12zz "
       "tail=abcdefghijklmnopqrs\n"
       "tdir 2 at=9000\n  entry 0 name=Other\ntdir 3 short=100\n",
       false},
      {"users, plain and lettered, and enclosure entries of every kind",
       "user SYSOP\nuser \"B\\xC9B\" head=7 plain\nuser \"\" head=65535\ndir enc\nfile enc/EM3\n"
       "file enc/EM4 \"two\\nlines\\r\\n\"\ndir enc/EM5\nsymlink enc/EM6 ../elsewhere\n",
       false},
      {"an empty user log", "msg 1\nuserlog\n", false},
      {"garbage in the reserved bytes", "msg 1\nset 72=01020304 100=FF\n", true},
      {"a name area without its NULs",
       "msg 1\nset "
       "8=4142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F606162636465666768696A"
       "6B6C6D6E6F707172737475767778797A7B7C7D7E7F80818283848586\n",
       true},
      {"a short last record", "msg 1\nmsg 2\ntrailing 37\n", false},
      {"a short last record of other bytes",
       "msg 1\nmsg 2\ntrailing 37\nhex MSGHDR.BBS size=293\n  00000110: 01 02\n", true},
      {"text of messages beside a directory block",
       "msg 1 text=0\ntdir 2 at=4096\nhex MSG.BBS size=8000\n  00000000: 48 65 6C 6C 6F 0D 00 FF\n"
       "  00001F00: 01\n",
       true},
      {"a block with a NUL in an entry's name", "tdir 1 zero=60\n", true},
      {"a user record's bytes after the name", "user BOB\nset 200=00FF00\n", true},
      {"a binary enclosure file", "dir enc\nfile enc/EM9 \"\\0\\x01\\x02\\xFF\"\n", true},
      {"a user log with a piece of a record",
       "user BOB\nhex USERLOG.BBS size=700\n  000002A0: 01 02\n", true},
  };
  for (const Row& row : rows) {
    BaseImage b = image_of(row.base);
    std::string d = describe_base(b, {});
    expect_round_trip(b, d, row.what);
    // The leading newline restricts the match to a line that starts with "hex ". A section where
    // none is needed fails the row just as a missing one does, so bytes that the ordinary lines
    // can express may not slip into hex unnoticed.
    EXPECT_EQ(d.find("\nhex ") != std::string::npos, row.needs_hex) << row.what << "\n" << d;
    // The byte dumps that raw adds are comment lines, so the parser must still build the same base
    // from the longer text.
    std::string raw = describe_base(b, {true});
    expect_round_trip(b, raw, std::string(row.what) + " (raw)");
  }
}

TEST(Dump, RawShowsEachRecordsBytesAsTheCheckerDumpsAHeader) {
  std::string d = describe_base(image_of("msg 5 board=70\n"), {true});
  // Message 5 sits in physical record 1, hence the two numbers. The first eight bytes are all
  // unprintable and give eight dots; the name ALICE, which the input leaves to the parser's
  // defaults, follows, and its closing NUL is one more dot.
  EXPECT_NE(d.find("msg 5 board=70  # record 1\n"
                   "#   00: 00 05 01 01 00 0C 00 00 41 4C 49 43 45 00 41 4C   ........ALICE.AL\n"),
            std::string::npos)
      << d;
}

TEST(Dump, TheReaderRefusesABadHexSection) {
  const char* const bad[] = {
      "msg 1\nhex MSGHDR.BBS size=128\n  00000080: 01\n",  // past the size
      "msg 1\nhex enc/EM1 size=4\n",                       // no such file
      "msg 1\nhex MSGHDR.BBS\n",                           // no size
      "msg 1\nhex MSGHDR.BBS size=128\n  00000000: 0G\n",  // not hex
  };
  // In the first row, offset 0x80 is 128, the first byte beyond a size of 128, so the limit itself
  // is already refused.
  for (const char* d : bad) EXPECT_THROW(base_text::parse_base(d), std::runtime_error) << d;
}

TEST(Dump, TheEnclosureDirectoryIsNamedInsideTheBase) {
  const std::pair<const char*, const char*> rows[] = {
      {"enc", "enc"},
      {"enc/", "enc"},
      {"files/enc//", "files/enc"},
      {"/srv/noxa/enc", "enc"},
      {"../up/enc", "enc"},
      {".", "."},
      {"/", "enc"},
      {"..", "enc"},
  };
  // "files/enc//" loses both slashes but keeps its two parts, being relative already. "/" and ".."
  // have no usable last part and fall back to "enc", while "." passes unchanged.
  for (const auto& [files, named] : rows) EXPECT_EQ(description_dir(files), named) << files;
}

// Records: 1 a directory; 2 -> 3 a topic; reply chain 2 <-> 3, 3 -> 4 not
// answered, 4's blink names no message; 5 and 6 a reply loop; waiting
// chains 7 -> 8 and 9 -> 8 crossing, user BOB's head at 7.
const char kChains[] =
    "tdir 1\n  entry 1 start=2\n"
    "msg 2 tblink=1 tflink=3 flink=3\n"
    "msg 3 tblink=2 blink=2 flink=4 repnum=2 reply\n"
    "msg 4 blink=40\n"
    "msg 5 flink=6 blink=6\n"
    "msg 6 flink=5 blink=5\n"
    "msg 7 wflink=8\nmsg 8\nmsg 9 wflink=8\n"
    "user SYSOP\nuser BOB head=7\n";

TEST(Dump, ChainsThroughARecordFollowEveryLink) {
  BaseImage b = image_of(kChains);
  struct Row {
    unsigned record;
    std::vector<std::string> lines;
  };
  // In kChains message N sits in record N, so a link's value and the record it leads to agree.
  // Record 3 links forward to 4, but 4 has blink=40, hence "does not link back" and "no such
  // message". Records 7 and 9 both have wflink=8: the chain through 8 takes 7 as its start and
  // reports 9 as coming from another. BOB is user 1 because users count from 0.
  const Row rows[] = {
      {3,
       {"msg 3 blink=2 flink=4 repnum=2 tblink=2 reply\n",
        "# reply chain, 3 records:\n"
        "#   record 2, message 2; flink 3 -> record 3\n"
        "#   record 3, message 3; blink 2 -> record 2; flink 4 -> record 4, which does not link "
        "back; repnum 2 -> record 2\n"
        "#   record 4, message 4; blink 40 -> no such message\n",
        "# topic chain, 3 records:\n"
        "#   record 1, message 1 (a topic directory)\n"
        "#   record 2, message 2; tblink 1 -> record 1; tflink 3 -> record 3\n"}},
      {5, {"#   record 6, message 6; blink 5 -> record 5, a loop; flink 5 -> record 5\n"}},
      {8,
       {"# waiting chain, 2 records:\n"
        "#   record 7, message 7; wflink 8 -> record 8\n"
        "#   record 8, message 8\n"
        "#   record 9, message 9: wflink 8 -> record 8, into this chain from another\n"
        "#   user 1 (BOB): head 7 -> record 7\n"}},
  };
  for (const Row& row : rows) {
    std::string d = describe_chains(b, row.record, false);
    // Each expected piece is searched for on its own, so the order of the pieces and any text
    // between them are left open.
    for (const std::string& l : row.lines)
      EXPECT_NE(d.find(l), std::string::npos) << l << "\n---\n" << d;
  }
}

TEST(Dump, TheGraphDrawsBrokenLinksSoTheyStandOut) {
  std::string g = chains_dot(image_of(kChains), 3);
  // The edge from 3 to 4 is red because 4 doesn't link back, whereas 2 to 3 is answered and stays
  // plain. Number 40 has no record, so it gets a node of its own for the broken edge to end at.
  const char* const want[] = {
      "digraph \"record 3\" {\n",
      "  r3 [label=\"record 3\\nmessage 3\", style=bold, penwidth=2];\n",
      "  r2 -> r3 [label=\"flink\"];\n",
      "  r3 -> r4 [label=\"flink\", color=red, fontcolor=red, penwidth=2];\n",
      "  missing40 [label=\"no message 40\", color=red, fontcolor=red, style=dashed];\n",
      "  r4 -> missing40 [label=\"blink\", color=red, fontcolor=red, penwidth=2];\n",
      "  r3 -> r2 [label=\"repnum\", style=dashed];\n",
  };
  for (const char* w : want) EXPECT_NE(g.find(w), std::string::npos) << w << "\n---\n" << g;
  EXPECT_EQ(g.back(), '\n');
  // The graph must be closed and end in exactly one newline, with nothing after the brace.
  EXPECT_EQ(g.substr(g.size() - 2), "}\n");
  std::string w = chains_dot(image_of(kChains), 8);
  // Drawn from record 8, the link from 9 joins from another chain and is coloured apart from the
  // broken ones.
  EXPECT_NE(w.find("  r9 -> r8 [label=\"wflink\", color=orange"), std::string::npos) << w;
  EXPECT_NE(w.find("  u1 [shape=ellipse, label=\"user 1\\nBOB\"];\n  u1 -> r7 [label=\"head\"];"),
            std::string::npos)
      << w;
}

}  // namespace
}  // namespace keldoran::dump
