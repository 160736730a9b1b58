// The commit of a fix run (what the next run does with a journal an
// interrupted one left is in journal/recover.h).
//
// The commit makes the run's changes all or nothing, in steps:
//   check     every file the run opened is still as it was opened (the
//             same file, length and times): else nothing is written;
//   journal   every changed range with the bytes the file holds (its old
//             bytes) and its new ones is written under KELDORAN.JNL.new,
//             beside the journal, and synced, and so is the undo file of
//             undo=, whole but not yet usable; the journal is renamed to
//             KELDORAN.JNL, never over one, and its directory synced;
//   mark complete, synced: from here the next run rolls it back;
//   check again: the files' stamps, and every range's bytes those the
//             journal holds as old; else the journal goes, nothing written;
//   apply     the changes, each file synced;
//   mark committed, synced; then the undo file marked usable;
//   delete    the orphaned enclosure files (or move them aside, with
//             undo=) and sync their directory;
//   remove    the journal, and sync its directory.
// Whatever point a crash stops this at, the next run finds the base as it
// was before (no complete mark: nothing was touched; complete: the old
// bytes are written back) or as the whole commit leaves it (committed: the
// deletions are finished).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "journal/apply.h"
#include "journal/format.h"
#include "journal/opened.h"
#include "journal/outcome.h"
#include "journal/pending.h"
#include "journal/recover.h"

namespace keldoran::journal {

// What a run with an undo file keeps: the undo file (created when the run
// began), and with it the orphaned enclosure files, which are moved into a
// hidden directory beside them instead of being deleted.
struct Keep {
  File* undo = nullptr;
  std::string undo_path;
};

// Commits what p holds through the journal at journal_path. No file may
// grow past size_limit (a file-size limit of the process): a commit that
// would need to is refused before anything is written. With opened, the
// files as the run opened them: a commit finds any of them changed since
// and writes nothing (without, the files are taken as they are at the
// commit's start).
struct CommitArgs {
  std::string journal_path;
  uint64_t size_limit = UINT64_MAX;
  Keep keep;
  const OpenedFiles* opened = nullptr;
};
Outcome commit(PendingFileSystem& p, const CommitArgs& args);

// Writes a whole journal of c into f from its start, marked complete, and
// committed too when asked, and syncs it.
bool write_journal(File& f, const Contents& c, bool committed);

}  // namespace keldoran::journal
