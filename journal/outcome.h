// What became of a fix run's changes: the commit's result (journal/commit.h),
// kept in the run context for the end of the run.
#pragma once

#include <string>
#include <vector>

namespace keldoran::journal {

struct Outcome {
  enum Status {
    kNothing,     // no change was pending: no journal was written
    kCommitted,   // every change is on disk and the journal gone
    kUnchanged,   // failed; nothing of it is left in the base
    kPartly,      // failed, and so did the roll back: the journal is kept
    kUnfinished,  // committed, but a deletion or the journal's removal
                  // failed: the journal is kept for the next run to finish
    kChanged,     // another program changed path during the run: nothing
                  // was written
  } status = kNothing;
  std::string path;  // the file that failed
  int err = 0;
  int undo_err = 0;  // the undo file could not be written: why
  // Orphaned enclosure files the run took away in its report, kept at the
  // commit because another program made or wrote a file under the name
  // since: their paths, as the report gave them.
  std::vector<std::string> kept;
};

}  // namespace keldoran::journal
