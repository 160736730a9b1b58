// Printing through the table: every line of the report is an entry of
// report/problems.h, printed with its values by say(), and every repair goes
// through fix(), which prints the action for the mode, makes the write in fix
// mode and keeps the counters.
#pragma once

#include <concepts>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "model/context.h"
#include "report/problems.h"

namespace keldoran {

// One value of an entry: a number, or a text (a path, an error, bytes of the
// base as they are).
struct Value {
  template <std::integral T>
  constexpr Value(T v) : n(static_cast<long long>(v)) {}
  constexpr Value(const char* t) : s(t ? t : "") {}
  Value(const std::string& t) : s(t.c_str()) {}
  long long n = 0;
  const char* s = nullptr;  // set for a text
};
using Values = std::initializer_list<Value>;

// What became of an action: described (report mode), written, not written;
// none for a finding.
enum class Status : uint8_t { none, would, done, failed };

// Appends the text of fmt (one of entry p's formats) with the values v to out.
// A conversion takes the value of its place as a number or a text, as the
// conversion asks; one without a value prints as 0 or nothing.
void render(const char* fmt, const Value* v, size_t n, std::string* out);

// Prints entry c with its values on the report, logs it, and moves the
// counters its row names. An entry with an empty format prints nothing.
void say(Run& r, Code c, Values v = {});

// Prints entry c on a stream of its own (the lines of the driver before a run
// context exists).
void say_to(FILE* out, Code c, Values v = {});

// The outcome of repair `action`, printed, logged and counted; a failed one
// takes errno as its reason. Used by fix().
void repaired(Run& r, Code action, Values v, Status s);

// The one repair call. Report mode prints what would be done and counts it;
// fix mode calls write() (true when made, errno set when not) and prints
// what has been done, or the action's failure line. Returns whether the
// write was made.
template <class Write>
bool fix(Run& r, Code action, Values v, Write write) {
  if (!r.fixup) {
    repaired(r, action, v, Status::would);
    return false;
  }
  bool ok = write();
  repaired(r, action, v, ok ? Status::done : Status::failed);
  return ok;
}

}  // namespace keldoran
