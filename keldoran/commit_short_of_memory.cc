#include "keldoran/commit_short_of_memory.h"

#include <cerrno>
#include <new>

#include "journal/apply.h"
#include "journal/format.h"
#include "journal/recover.h"

namespace keldoran {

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
  if (!fs.exists(journal_path)) return o;
  try {
    // The run holds the base's locks: the journal is this commit's own.
    journal::Recovery rec = journal::recover(fs, journal_path, found);
    switch (rec.what) {
      case journal::Recovery::kRemoved:
      case journal::Recovery::kRolledBack:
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
