// What the next fix run does with a journal an interrupted one left.
//
// A journal applies only to the base in whose directory it lies: every file
// it names (relative to that directory, or by an absolute path) must be one
// the run found and locked, the same device and inode it was made for.
// Before a roll back writes, every range must hold either the journal's old
// bytes or its new ones. Anything else is refused, with nothing changed.
#pragma once

#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::journal {

// A file of the base as this run found it, that a journal may name.
struct Found {
  std::string path;
  FileId id;
};
// The files of these paths that can be opened, as found.
std::vector<Found> found_files(FileSystem& fs, const std::vector<std::string>& paths);

// What became of a journal found at start-up.
struct Recovery {
  enum What {
    kRemoved,          // never marked complete: nothing had been written
    kRolledBack,       // complete: the old bytes are back
    kFinished,         // committed: the deletions are made
    kUnreadable,       // the journal could not be read
    kDamaged,          // it cannot be told what of it was applied
    kUndoFile,         // an undo file under the journal's name
    kMismatch,         // path is not the file the journal was made for
    kRollBackFailed,   // path could not be written back
    kFinishFailed,     // path could not be deleted or moved
    kUnremovable,      // the journal itself could not be removed
    kChanged,          // a range of path holds neither its old nor new bytes
    kUnsynced,         // removed, but its removal not put on disk
    kNewRemoved,       // a journal never finished, under its new name, removed
    kSetAside,         // renamed to path, not applied
    kSetAsideWritten,  // committed, its files not all taken away: renamed to path
    kSetAsideFailed,   // could not be renamed
  } what = kRemoved;
  // Where the journal's removal failed (kUnremovable, kUnsynced): what was
  // made of it before.
  What done = kRemoved;
  std::string journal;
  std::string path;
  int err = 0;
  // -1 when the run may go on, else the exit code to end it with.
  int exit_code() const;
  // A journal refused, nothing changed: one the run may set aside.
  bool refused() const;
  // A journal whose repairs are all written but whose files could not all
  // be deleted or moved: one the run may set aside as well, since nothing
  // of the base is left half done, only files that another program (or the
  // sysop) must put right first.
  bool unfinished() const { return what == kFinishFailed; }
};

// A journal found at start-up, in fix mode: removes, rolls back or finishes
// it, or refuses it.
Recovery recover(FileSystem& fs, const std::string& journal_path, const std::vector<Found>& found);

// A journal left under its new name (journal/format.h kNewName): it was
// never whole, never applied. Removed.
Recovery remove_new(FileSystem& fs, const std::string& new_path);

// A refused journal renamed to the first free name KELDORAN.JNL.n beside
// it, never over another file, so that the run checks the base as it is.
Recovery set_aside(FileSystem& fs, const std::string& journal_path);

}  // namespace keldoran::journal
