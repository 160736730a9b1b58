/*
 * Feeds tables of argument lists to parse_options and compares fields of the returned Options with
 * the expected values. Each call starts from a fresh Options, so the rows share no state and their
 * order does not matter. The paths are only strings here: parsing opens and creates nothing.
 */
#include "keldoran/options.h"

#include <gtest/gtest.h>

namespace keldoran {
namespace {

// Parsing returns at the first unknown argument and keeps what was set before it, so "fixup",
// "bogus", "debug" gives fixup 1 but debug 0. "fix" is shorter than the five letters compared, and
// so is unknown.
TEST(Options, PrefixesMatchIgnoringCase) {
  struct {
    std::vector<std::string> args;
    int fixup, debug, crossed;
    std::string dir;
    bool bad;
  } rows[] = {
      {{}, 0, 0, 0, "", false},
      {{"FIXUP"}, 1, 0, 0, "", false},
      {{"Fixup"}, 1, 0, 0, "", false},
      {{"fixupnow"}, 1, 0, 0, "", false},
      {{"fix"}, 0, 0, 0, "", true},
      {{"DEBUGGING", "UserLog"}, 0, 1, -1, "", false},
      {{"files=/srv/enc"}, 0, 0, 0, "/srv/enc/", false},
      {{"FILES=/srv/enc/"}, 0, 0, 0, "/srv/enc/", false},
      {{"files="}, 0, 0, 0, "", false},
      {{"files=a", "files=b"}, 0, 0, 0, "b/", false},
      {{"fixup", "bogus", "debug"}, 1, 0, 0, "", true},
  };
  for (const auto& row : rows) {
    Options o = parse_options(row.args);
    // The first row has no arguments, so args[0] would read past the end of an empty vector.
    std::string what = row.args.empty() ? "(none)" : row.args[0];
    EXPECT_EQ(o.fixup, row.fixup) << what;
    EXPECT_EQ(o.debug, row.debug) << what;
    EXPECT_EQ(o.crossed_wflink, row.crossed) << what;
    EXPECT_EQ(o.enclosed_dir, row.dir) << what;
    EXPECT_EQ(o.bad, row.bad) << what;
  }
  EXPECT_EQ(parse_options({"fixup", "bogus"}).unknown, "bogus");
}

// The "=" is among the letters compared: "json" alone is an unknown option and leaves json false,
// while "json=" sets it and is bad for its empty path.
TEST(Options, LogAndQuiet) {
  struct {
    std::vector<std::string> args;
    bool json;
    std::string path;
    bool quiet, bad;
  } rows[] = {
      {{"json=run.jsonl"}, true, "run.jsonl", false, false},
      {{"JSON=/dev/fd/3", "Quiet"}, true, "/dev/fd/3", true, false},
      {{"json=a", "json=b"}, true, "b", false, false},
      {{"json="}, true, "", false, true},
      {{"json=", "json=b"}, true, "b", false, false},  // a later one replaces it
      {{"json"}, false, "", false, true},
      {{"quietly"}, false, "", true, false},
      {{"quie"}, false, "", false, true},
  };
  for (const auto& row : rows) {
    Options o = parse_options(row.args);
    EXPECT_EQ(o.json, row.json) << row.args[0];
    EXPECT_EQ(o.json_path, row.path) << row.args[0];
    EXPECT_EQ(o.quiet, row.quiet) << row.args[0];
    EXPECT_EQ(o.bad, row.bad) << row.args[0];
  }
}

// A json= or undo= with no file stops the run, naming the option as given;
// an empty files= names no directory, as it always has.
TEST(Options, AFileOptionWithoutItsFile) {
  // With both files missing, json= is named, since undo= is looked at only while empty is still
  // unset. An unknown argument returns before either check.
  struct {
    std::vector<std::string> args;
    std::string empty;
  } rows[] = {
      {{"json="}, "json="},
      {{"fixup", "UNDO="}, "UNDO="},
      {{"json=a", "Json="}, "Json="},
      {{"undo=", "undo=u"}, ""},
      {{"json=", "undo="}, "json="},
      {{"undo=", "bogus"}, ""},  // the unknown option is said
      {{"files="}, ""},
  };
  for (const auto& row : rows) {
    Options o = parse_options(row.args);
    EXPECT_EQ(o.empty, row.empty) << row.args[0];
    // Two causes set bad, so the "bogus" row expects it although empty is "".
    EXPECT_EQ(o.bad, !row.empty.empty() || !o.unknown.empty()) << row.args[0];
  }
}

}  // namespace
}  // namespace keldoran
