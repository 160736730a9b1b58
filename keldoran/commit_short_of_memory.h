// The commit of a fix run, made whatever memory the system has left.
//
// The commit allocates as it goes (its journal's head, the windows it
// writes the changes through). An allocation that fails there must not
// leave the base half repaired until the next run: what the commit had
// written is put right at once, as the next run would put it right, and
// the run ends as one short of memory anywhere else does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/commit.h"
#include "journal/pending.h"

namespace keldoran {

// journal::commit, and when it runs out of memory part way, the journal it
// left dealt with at once: one never marked complete removed, one complete
// rolled back (the outcome then kUnchanged, *short_of_memory set: the
// caller ends the run as short of memory; the hidden directory made for
// kept orphans taken away again when empty), one committed finished (the
// outcome kCommitted, and with an undo file undo_err set, since it may not
// be whole). Where that fails too, kPartly: the journal is kept for the
// next run.
// found are the base's files, as a recovery takes them.
journal::Outcome commit_short_of_memory(journal::PendingFileSystem& p,
                                        const journal::CommitArgs& args,
                                        const std::vector<journal::Found>& found,
                                        bool* short_of_memory);

}  // namespace keldoran
