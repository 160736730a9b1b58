// What the next fix run does with a journal an interrupted one left.
#pragma once

#include <string>

#include "linux/file.h"

namespace keldoran::journal {

// What became of a journal found at start-up.
struct Recovery {
  enum What {
    kRemoved,         // never marked complete: nothing had been written
    kRolledBack,      // complete: the old bytes are back
    kFinished,        // committed: the deletions are made
    kUnreadable,      // the journal could not be read
    kDamaged,         // marked complete, yet its bytes do not check out
    kUndoFile,        // an undo file under the journal's name
    kMismatch,        // path is not the file the journal was made for
    kRollBackFailed,  // path could not be written back
    kFinishFailed,    // path could not be deleted or moved
    kUnremovable,     // the journal itself could not be removed
  } what = kRemoved;
  std::string journal;
  std::string path;
  int err = 0;
  // -1 when the run may go on, else the exit code to end it with.
  int exit_code() const;
};

// A journal found at start-up, in fix mode: removes, rolls back or finishes
// it.
Recovery recover(FileSystem& fs, const std::string& journal_path);

}  // namespace keldoran::journal
