// The command line: each argument is compared, ignoring case, with the
// first letters of each option in turn; the first option that matches
// takes effect and whatever follows the compared letters is ignored.
#pragma once

#include <string>
#include <vector>

namespace keldoran {

struct Options {
  int fixup = 0;
  int debug = 0;
  int crossed_wflink = 0;
  std::string enclosed_dir;  // with its trailing "/", or empty
  // "json=FILE": the JSON Lines log of the run goes to FILE (a later one
  // replaces an earlier one).
  bool json = false;
  std::string json_path;
  std::string json_arg;  // the argument that gave it, as given
  // "undo=FILE": a fix run keeps what it changed in FILE, a file that must
  // not exist yet (a later one replaces an earlier one).
  bool undo = false;
  std::string undo_path;
  std::string undo_arg;
  // "quiet": nothing printed by a run that ends with exit code 0.
  bool quiet = false;
  // "setaside": a fix run sets a journal it refuses aside, under a name of
  // its own, and checks the base as it is.
  bool setaside = false;
  bool help = false;
  bool version = false;
  std::string unknown;  // the first argument that matched nothing
  // The argument, as given, of a json= or undo= that names no file and
  // that no later one replaced: "json=" with nothing after it. The run
  // stops as for an unknown option.
  std::string empty;
  bool bad = false;
};

Options parse_options(const std::vector<std::string>& args);

}  // namespace keldoran
