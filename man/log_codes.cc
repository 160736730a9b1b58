// Writes the manual page keldoran-codes(5): every code the json= log
// carries, with its kind and the report line it stands for, taken from the
// table of report lines itself (report/problems.h), so that the page lists
// exactly the codes the program has. Run by the build.
//
// log_codes DATE > keldoran-codes.5
#include <cstdio>
#include <string>
#include <string_view>

#include "keldoran/version.h"
#include "report/problems.h"

namespace {

using keldoran::Kind;
using keldoran::kProblemCount;
using keldoran::kProblems;
using keldoran::Problem;

// The log has a line for these kinds only (report/findings_log.cc).
bool logged(Kind k) { return k == Kind::finding || k == Kind::action || k == Kind::failure; }

// Text for the body of the page: backslashes and hyphens as roff writes
// them, and a line that would begin with a control character guarded.
std::string roff(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A report line as the page shows it: without the spaces that indent it and
// the newlines that close it, each line of it on a line of its own.
void print_line(const char* label, const char* format) {
  std::string_view s(format);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  std::printf(".br\n%s", label);
  if (s.empty()) {
    std::puts(" (no line of its own)");
    return;
  }
  const char* between = " ";
  while (true) {
    size_t nl = s.find('\n');
    std::printf("%s\\fB%s\\fR\n", between, roff(s.substr(0, nl)).c_str());
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
    between = ".br\n";
  }
}

// The entry's values as the log names them, commas between.
std::string values(const char* names) {
  std::string out;
  for (char c : std::string_view(names)) out += c == ' ' ? std::string(", ") : std::string(1, c);
  return out.empty() ? std::string("none") : out;
}

void print_entry(const Problem& p) {
  std::printf(".TP\n.B %s\n", p.code);
  std::printf("%s", keldoran::kind_name(p.kind));
  if (p.kind == Kind::finding && *p.what) std::printf(", field \\fB%s\\fR", p.what);
  if (p.kind == Kind::action) std::printf(", repair \\fB%s\\fR", p.what);
  std::printf("; values: %s\n", roff(values(p.names)).c_str());
  if (p.kind == Kind::action) {
    print_line("report mode:", p.format);
    print_line("fix mode:", p.done ? p.done : p.format);
  } else {
    print_line("line:", p.format);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: log_codes DATE\n", stderr);
    return 2;
  }
  int listed = 0;
  for (int i = 0; i < kProblemCount; ++i) listed += logged(kProblems[i].kind);
  std::printf(R"(.\" Made by the build from the table of report lines (report/problems.h):
.\" edit that table, not this page.
.TH KELDORAN\-CODES 5 "%s" "KELDORAN %s" "File Formats"
.SH NAME
keldoran\-codes \- the codes of the findings log of keldoran
.SH DESCRIPTION
Every line that the log of
.BI json= FILE
(see
.BR keldoran (1),
SCRIPTING) writes for a finding, a repair or a failure carries a
.B code
key: a stable name for the report line it stands for.
A script tells what a run found by these codes, not by the report's
texts.
A code keeps its name and meaning from one version to the next; a later
version adds codes.
.PP
This page lists all %d codes, in the order the report prints them,
pass by pass: the code, its kind (\fBfinding\fR, \fBaction\fR or
\fBfailure\fR, the log's
.B type
key), for a finding the header field it is about (the
.B field
key), for an action the kind of repair (the
.B action
key), the keys of the entry's values, and the line the report prints,
without its indent and closing newline.
An action has the line of report mode, which says what would be done,
and the line of fix mode, which says what was done.
In a line,
.BR %%u ,
.BR %%d
and
.B %%ld
stand for a number and
.B %%s
for a text, the entry's values in order.
Headings, advice, traces and the other lines of the report that are not
findings, repairs or failures have no line in the log.
.SH CODES
)",
              argv[1], keldoran::kVersion, listed);
  for (int i = 0; i < kProblemCount; ++i)
    if (logged(kProblems[i].kind)) print_entry(kProblems[i]);
  std::puts(R"(.SH SEE ALSO
.BR keldoran (1))");
  return 0;
}
