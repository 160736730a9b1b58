// The driver's part in the journal: a journal left by an interrupted run,
// dealt with before anything is read, and the line of a commit that failed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "journal/commit.h"
#include "journal/recover.h"
#include "model/context.h"

namespace keldoran {

// In fix mode: the journal at journal_path (and one left under its new
// name) removed, rolled back, finished, or refused; with set_aside, a
// refused one renamed out of the way. files are the base's files as the
// run found them. Prints the lines, and returns -1 when the run may go on,
// else its exit code. *recovered is set when a journal was found.
int deal_with_journal(FileSystem& fs, FILE* out, const std::string& journal_path,
                      const std::vector<journal::Found>& files, bool set_aside, bool* recovered);

// The last line of a run whose commit failed or wrote nothing.
void report_commit(Run& r, const journal::Outcome& o);

}  // namespace keldoran
