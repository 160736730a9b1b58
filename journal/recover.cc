/*
 * Settles a leftover journal by the state parse() gives it: an incomplete one is just deleted, a
 * complete one has its old bytes written back, and a committed one has its remaining moves carried
 * out. One Recovery record is handed down through the helpers, each filling in the outcome, path
 * and errno as it goes, so a failure leaves the record ready to return. Both repairs first open
 * and identify the named files, and the journal is removed last, after its repair has succeeded.
 * On a refusal or a failed repair it stays on disk.
 */
#include "journal/recover.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "journal/apply.h"
#include "journal/format.h"

namespace keldoran::journal {

namespace {

// Opens every file the journal names, each checked to be one the run
// found, the file the journal was made for, and of a length the journal
// leaves possible. On false r says which does not match, or why it could
// not be opened.
bool open_named(FileSystem& fs, const std::string& jdir, const Parsed& p,
                const std::vector<Found>& found, bool lengths,
                std::vector<std::unique_ptr<File>>* files, Recovery* r) {
  // The greatest length each file may have: its size before the run, stretched by ranges that
  // reach past it. With a size of 100 and 8 old bytes at offset 96 the end is 104, so lengths 100
  // to 104 pass.
  std::vector<uint64_t> ends;
  for (const FileEntry& e : p.contents.files) ends.push_back(e.before.size);
  for (const Range& g : p.contents.ranges)
    ends[g.file] = std::max<uint64_t>(ends[g.file], g.off + g.old_bytes.size());
  for (size_t i = 0; i < p.contents.files.size(); ++i) {
    const FileEntry& e = p.contents.files[i];
    r->path = resolve(jdir, e.path);
    // Set before the checks, so that each return of false below already carries its outcome. err
    // stays 0 for a file the run did not find, since that one is never opened.
    r->what = Recovery::kMismatch;
    r->err = 0;
    bool ours = std::any_of(found.begin(), found.end(),
                            [&](const Found& f) { return f.id == e.before.id; });
    std::unique_ptr<File> f = ours ? fs.open_update(r->path, &r->err) : nullptr;
    // The id is asked of the opened file itself: the journal's id may be among those found while
    // the path now leads to another file.
    FileId id;
    if (!f || f->identify(&id) != 0 || id != e.before.id) return false;
    int64_t len = f->length();
    if (lengths && (len < 0 || static_cast<uint64_t>(len) < e.before.size ||
                    static_cast<uint64_t>(len) > ends[i]))
      return false;
    files->push_back(std::move(f));
  }
  return true;
}

// Complete, not committed: the old bytes written back, once every range is
// known to hold its old bytes or its new ones.
void roll_back(FileSystem& fs, const std::string& jdir, const Parsed& p,
               const std::vector<Found>& found, Recovery* r) {
  std::vector<std::unique_ptr<File>> owned;
  if (!open_named(fs, jdir, p, found, true, &owned, r)) return;
  // Both lists keep the order of the journal's files, so the index ranges_old_or_new returns also
  // picks the name to report.
  std::vector<File*> files;
  std::vector<std::string> names;
  for (size_t i = 0; i < owned.size(); ++i) {
    files.push_back(owned[i].get());
    names.push_back(resolve(jdir, p.contents.files[i].path));
  }
  long other = ranges_old_or_new(p.contents, files);
  if (other == -2) {
    r->what = Recovery::kRollBackFailed;
    r->err = errno;
    return;
  }
  if (other >= 0) {
    r->what = Recovery::kChanged;
    r->path = names[static_cast<size_t>(other)];
    r->err = 0;
    return;
  }
  r->what = write_back(p.contents, files, names, &r->path, &r->err) ? Recovery::kRolledBack
                                                                    : Recovery::kRollBackFailed;
}

// Removes the journal once it is dealt with.
void remove_it(FileSystem& fs, const std::string& path, Recovery* r) {
  int failed = remove_journal(fs, path);
  if (failed == 0) return;
  // The outcome so far moves to done before what is overwritten, so the caller can still tell that
  // the repair itself was made.
  r->done = r->what;
  r->what = failed == 1 ? Recovery::kUnremovable : Recovery::kUnsynced;
  r->path = failed == 1 ? path : dir_of(path);
  r->err = errno;
}

}  // namespace

std::vector<Found> found_files(FileSystem& fs, const std::vector<std::string>& paths) {
  std::vector<Found> out;
  for (const std::string& p : paths) {
    int err = 0;
    std::unique_ptr<File> f = fs.open_read(p, &err);
    FileId id;
    // A path that fails here is left out without an error; a journal naming that file then ends as
    // kMismatch.
    if (f && f->identify(&id) == 0) out.push_back({p, id});
  }
  return out;
}

Recovery recover(FileSystem& fs, const std::string& journal_path, const std::vector<Found>& found) {
  Recovery r;
  r.journal = journal_path;
  int err = 0;
  std::vector<uint8_t> bytes;
  std::unique_ptr<File> jf = fs.open_read(journal_path, &err);
  if (!jf || !read_whole(*jf, &bytes)) {
    r.what = Recovery::kUnreadable;
    r.path = journal_path;
    // With no file the reason is in err from the open; otherwise the read failed and left it in
    // errno.
    r.err = jf ? errno : err;
    return r;
  }
  jf.reset();
  const std::string jdir = dir_of(journal_path);
  Parsed p = parse(bytes);
  switch (p.state) {
    case Parsed::kIncomplete:
      r.what = Recovery::kRemoved;
      break;
    case Parsed::kDamaged:
      r.what = Recovery::kDamaged;
      return r;
    case Parsed::kComplete:
      if (p.contents.flags & kFlagUndo) {
        r.what = Recovery::kUndoFile;
        return r;
      }
      roll_back(fs, jdir, p, found, &r);
      if (r.what != Recovery::kRolledBack) return r;
      break;
    case Parsed::kCommitted: {
      if (p.contents.flags & kFlagUndo) {
        r.what = Recovery::kUndoFile;
        return r;
      }
      std::vector<std::unique_ptr<File>> files;
      // Lengths are not checked, as nothing is written into these files; they are opened to
      // confirm that the journal belongs to this base.
      if (!open_named(fs, jdir, p, found, false, &files, &r)) return r;
      if (!move_files(fs, p.contents.moves, jdir, &r.path, &r.err)) {
        r.what = Recovery::kFinishFailed;
        return r;
      }
      r.what = Recovery::kFinished;
      break;
    }
  }
  // open_named leaves the last file's path here. It is cleared before remove_it, which sets a path
  // of its own on failure.
  r.path.clear();
  remove_it(fs, journal_path, &r);
  return r;
}

Recovery remove_new(FileSystem& fs, const std::string& new_path) {
  Recovery r;
  r.journal = new_path;
  r.what = Recovery::kNewRemoved;
  remove_it(fs, new_path, &r);
  return r;
}

Recovery set_aside(FileSystem& fs, const std::string& journal_path) {
  Recovery r;
  r.journal = journal_path;
  for (int n = 1;; ++n) {
    r.path = journal_path + "." + std::to_string(n);
    if (fs.rename_new(journal_path, r.path) == 0) break;
    // Only a taken name leads to the next number: with .1 and .2 present the journal becomes .3.
    // Any other error, or .999 taken too, gives up.
    if (errno != EEXIST || n == 999) {
      r.what = Recovery::kSetAsideFailed;
      r.path = journal_path;
      r.err = errno;
      return r;
    }
  }
  r.what = Recovery::kSetAside;
  if (fs.sync_dir(dir_of(journal_path)) != 0) {
    r.what = Recovery::kUnsynced;
    r.path = dir_of(journal_path);
    r.err = errno;
  }
  return r;
}

bool Recovery::refused() const {
  // kUnreadable is not among these, though it also ends the run with exit code 1.
  return what == kDamaged || what == kUndoFile || what == kMismatch || what == kChanged;
}

int Recovery::exit_code() const {
  switch (what) {
    case kRemoved:
    case kRolledBack:
    case kFinished:
    case kNewRemoved:
    case kSetAside:
    case kSetAsideWritten:
      return -1;
    case kUnreadable:
    case kDamaged:
    case kUndoFile:
    case kMismatch:
    case kChanged:
      return 1;  // nothing changed
    // Takes in the failures after which something may already have changed, and any outcome added
    // to What without a case here.
    default:
      return 8;
  }
}

}  // namespace keldoran::journal
