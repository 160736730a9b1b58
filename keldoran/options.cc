#include "keldoran/options.h"

#include "model/ascii.h"

namespace keldoran {

namespace {
// letters must not exceed the length of option, since that many characters are read from it. "fix"
// against "fixup" fails at once on 3 >= 5.
bool starts_with_nocase(const std::string& arg, const char* option, size_t letters) {
  return arg.size() >= letters &&
         equal_ignoring_ascii_case(std::string_view(arg).substr(0, letters),
                                   std::string_view(option, letters));
}
}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (const std::string& a : args) {
    if (starts_with_nocase(a, "fixup", 5)) {
      o.fixup = 1;
    } else if (starts_with_nocase(a, "files=", 6)) {
      // A later "files=" replaces an earlier one; an empty one names nothing.
      std::string dir = a.substr(6);
      if (!dir.empty() && dir.back() != '/') dir += '/';
      o.enclosed_dir = dir;
    } else if (starts_with_nocase(a, "debug", 5)) {
      o.debug = 1;
    } else if (starts_with_nocase(a, "userlog", 7)) {
      o.crossed_wflink = -1;
    } else if (starts_with_nocase(a, "json=", 5)) {
      o.json = true;
      o.json_path = a.substr(5);
      o.json_arg = a;
    } else if (starts_with_nocase(a, "undo=", 5)) {
      o.undo = true;
      o.undo_path = a.substr(5);
      o.undo_arg = a;
    } else if (starts_with_nocase(a, "quiet", 5)) {
      o.quiet = true;
    } else if (starts_with_nocase(a, "setaside", 8)) {
      o.setaside = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a == "--version") {
      o.version = true;
      return o;
    } else {
      o.unknown = a;
      o.bad = true;
      return o;
    }
  }
  // A file option with no file: a command line in error, said before
  // anything is opened or created. (An empty "files=" is no error: it names
  // no directory, and so undoes an earlier one.)
  if (o.json && o.json_path.empty()) o.empty = o.json_arg;
  if (o.empty.empty() && o.undo && o.undo_path.empty()) o.empty = o.undo_arg;
  o.bad = !o.empty.empty();
  return o;
}

}  // namespace keldoran
