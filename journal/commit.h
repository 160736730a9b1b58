// The commit of a fix run (what the next run does with a journal an
// interrupted one left is in journal/recover.h).
//
// The commit makes the run's changes all or nothing. In order: the journal
// (every changed range with its old and new bytes) is written and synced;
// its complete mark is written and synced, and its directory synced; the
// changes are written, each file synced; the committed mark is written and
// synced; the orphaned enclosure files are deleted and their directory
// synced; the journal is removed and its directory synced. Whatever point a
// crash stops this at, the next run finds the base as it was before (no
// complete mark: nothing was touched; complete: the old bytes are written
// back) or as the whole commit leaves it (committed: the deletions are
// finished).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "journal/apply.h"
#include "journal/format.h"
#include "journal/pending.h"
#include "journal/recover.h"

namespace keldoran::journal {

struct Outcome {
  enum Status {
    kNothing,     // no change was pending: no journal was written
    kCommitted,   // every change is on disk and the journal gone
    kUnchanged,   // failed; nothing of it is left in the base
    kPartly,      // failed, and so did the roll back: the journal is kept
    kUnfinished,  // committed, but a deletion or the journal's removal
                  // failed: the journal is kept for the next run to finish
  } status = kNothing;
  std::string path;  // the file that failed
  int err = 0;
  int undo_err = 0;  // the undo file could not be written: why
};

// What a run with an undo file keeps: the undo file (created when the run
// began), and with it the orphaned enclosure files, which are moved into a
// hidden directory beside them instead of being deleted.
struct Keep {
  File* undo = nullptr;
  std::string undo_path;
};

// Commits what p holds through the journal at journal_path. No file may
// grow past size_limit (a file-size limit of the process): a commit that
// would need to is refused before anything is written.
Outcome commit(PendingFileSystem& p, const std::string& journal_path, uint64_t size_limit,
               const Keep& keep = {});

// Writes a whole journal of c into f from its start, both marks set when
// committed, and syncs it.
bool write_journal(File& f, const Contents& c, bool committed);

// The hash of a file's first length bytes (its whole content); false on a
// read error, or when the file is shorter.
bool hash_file(File& f, uint64_t length, uint64_t* out);

}  // namespace keldoran::journal
