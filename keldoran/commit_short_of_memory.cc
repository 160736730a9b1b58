#include "keldoran/commit_short_of_memory.h"

#include <cerrno>
#include <new>

#include "journal/recover.h"

namespace keldoran {

journal::Outcome commit_short_of_memory(journal::PendingFileSystem& p,
                                        const std::string& journal_path, uint64_t size_limit,
                                        const journal::Keep& keep, bool* short_of_memory) {
  *short_of_memory = false;
  try {
    return journal::commit(p, journal_path, size_limit, keep);
  } catch (const std::bad_alloc&) {
    *short_of_memory = true;
  }
  using journal::Outcome;
  Outcome o;
  o.status = Outcome::kUnchanged;
  o.path = journal_path;
  o.err = ENOMEM;
  // No journal: the commit stopped before it made one (or after it had
  // removed it, which it does last), and no file of the base was touched.
  FileSystem& fs = p.real();
  if (!fs.exists(journal_path)) return o;
  try {
    // The run holds the base's locks: the journal is this commit's own.
    journal::Recovery rec = journal::recover(fs, journal_path);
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
