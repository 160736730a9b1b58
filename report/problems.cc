/*
 * Expands the row list of problems.h into the array that problem() indexes, and turns a Kind into
 * text.
 */
#include "report/problems.h"

namespace keldoran {

// Code expands from the same list, so a code's value is its row (nothing 0, newline 1); problem()
// indexes by it unchecked.
const Problem kProblems[] = {
#define KELDORAN_ROW(code, kind, count, advice, what, failed, names, format, done) \
  {#code, Kind::kind, Count::count, advice, what, Code::failed, names, format, done},
    KELDORAN_PROBLEMS(KELDORAN_ROW)
#undef KELDORAN_ROW
};
const int kProblemCount = sizeof kProblems / sizeof kProblems[0];

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::heading:
      return "heading";
    case Kind::finding:
      return "finding";
    case Kind::action:
      return "action";
    case Kind::failure:
      return "failure";
    case Kind::advice:
      return "advice";
    case Kind::trace:
      return "trace";
    case Kind::fragment:
      return "fragment";
    case Kind::separator:
      return "separator";
    case Kind::counter:
      return "counter";
    case Kind::dump:
      return "dump";
    case Kind::tool:
      return "tool";
  }
  // Reached only by a value outside the enumerators, which yields an empty string, not null.
  return "";
}

}  // namespace keldoran
