#include "keldoran/commit_short_of_memory.h"

#include <cerrno>
#include <new>
#include <string>

#include "journal/apply.h"
#include "journal/format.h"
#include "journal/recover.h"

namespace keldoran {

namespace {

// The hidden directory a commit with an undo file makes for the orphans it
// keeps (the last of .keldoran-undo.N beside the first of them), taken away
// again when nothing was moved into it: a commit that leaves the base as it
// was leaves nothing else behind either. A directory that holds anything
// stays.
void take_away_keep_dir(journal::PendingFileSystem& p, const journal::Keep& keep) {
  if (!keep.undo || p.deletions().empty()) return;
  FileSystem& fs = p.real();
  std::string dir = journal::dir_of(fs.absolute(p.deletions()[0]));
  std::string last;
  for (int n = 1;; ++n) {
    std::string d = dir + "/.keldoran-undo." + std::to_string(n);
    if (!fs.exists(d)) break;
    last = d;
  }
  if (!last.empty()) fs.remove_dir(last);
}

}  // namespace

journal::Outcome commit_short_of_memory(journal::PendingFileSystem& p,
                                        const journal::CommitArgs& args,
                                        const std::vector<journal::Found>& found,
                                        bool* short_of_memory) {
  const std::string& journal_path = args.journal_path;
  const journal::Keep& keep = args.keep;
  *short_of_memory = false;
  try {
    return journal::commit(p, args);
  } catch (const std::bad_alloc&) {
    *short_of_memory = true;
  }
  using journal::Outcome;
  Outcome o;
  o.status = Outcome::kUnchanged;
  o.path = journal_path;
  o.err = ENOMEM;
  // No journal: the commit stopped before it made one (or after it had
  // removed it, which it does last), and no file of the base was touched;
  // one under its new name was never whole.
  FileSystem& fs = p.real();
  std::string new_path = journal::resolve(journal::dir_of(journal_path), journal::kNewName);
  if (fs.exists(new_path)) fs.remove(new_path);
  if (!fs.exists(journal_path)) {
    take_away_keep_dir(p, keep);
    return o;
  }
  try {
    // The run holds the base's locks: the journal is this commit's own.
    journal::Recovery rec = journal::recover(fs, journal_path, found);
    switch (rec.what) {
      case journal::Recovery::kRemoved:
      case journal::Recovery::kRolledBack:
        take_away_keep_dir(p, keep);
        return o;
      case journal::Recovery::kFinished:
        *short_of_memory = false;
        o.status = Outcome::kCommitted;
        if (keep.undo) o.undo_err = ENOMEM;
        return o;
      default:
        o.status = Outcome::kPartly;
        o.path = rec.path;
        o.err = rec.err;
        return o;
    }
  } catch (const std::bad_alloc&) {
    o.status = Outcome::kPartly;
    return o;
  }
}

}  // namespace keldoran
