#include "journal/recover.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "journal/apply.h"
#include "journal/format.h"

namespace keldoran::journal {

Recovery recover(FileSystem& fs, const std::string& journal_path) {
  Recovery r;
  r.journal = journal_path;
  int err = 0;
  std::vector<uint8_t> bytes;
  std::unique_ptr<File> jf = fs.open_update(journal_path, &err);
  if (!jf || !read_whole(*jf, &bytes)) {
    r.what = Recovery::kUnreadable;
    r.path = journal_path;
    r.err = jf ? errno : err;
    return r;
  }
  jf.reset();
  Parsed p = parse(bytes);
  bool mismatch = false;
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
      if (!roll_back(fs, p.contents, true, &r.path, &r.err, &mismatch)) {
        r.what = mismatch ? Recovery::kMismatch : Recovery::kRollBackFailed;
        return r;
      }
      r.what = Recovery::kRolledBack;
      break;
    case Parsed::kCommitted:
      if (!move_files(fs, p.contents.moves, &r.path, &r.err)) {
        r.what = Recovery::kFinishFailed;
        return r;
      }
      r.what = Recovery::kFinished;
      break;
  }
  if (!remove_journal(fs, journal_path)) {
    r.what = Recovery::kUnremovable;
    r.path = journal_path;
    r.err = errno;
  }
  return r;
}

int Recovery::exit_code() const {
  switch (what) {
    case kRemoved:
    case kRolledBack:
    case kFinished:
      return -1;
    case kUnreadable:
    case kDamaged:
    case kUndoFile:
    case kMismatch:
      return 1;  // nothing changed
    default:
      return 8;
  }
}

}  // namespace keldoran::journal
