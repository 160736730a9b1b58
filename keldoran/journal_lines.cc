/*
 * Settles a journal that an earlier run left beside the header file, and turns the results of
 * recovery and of commit into report lines. At start-up a fix run passes through
 * deal_with_journal, which recovers the journal, sets it aside if asked to, then clears a leftover
 * under the new name, printing a line for each result. Its return value decides whether the run
 * goes on: below zero it does, otherwise it is the exit code. After the passes, report_commit
 * words a commit that did not go through.
 */
#include "keldoran/journal_lines.h"

#include <cstring>

#include "journal/apply.h"
#include "journal/format.h"
#include "linux/signals.h"
#include "report/say.h"

namespace keldoran {

namespace {

// The line of a journal found at start-up.
void report_recovery(FILE* out, const journal::Recovery& r) {
  using R = journal::Recovery;
  const char* reason = std::strerror(r.err);
  switch (r.what) {
    case R::kRemoved:
      say_to(out, Code::journal_removed, {r.journal});
      break;
    case R::kRolledBack:
      say_to(out, Code::journal_rolled_back);
      break;
    case R::kFinished:
      say_to(out, Code::journal_finished);
      break;
    case R::kUnreadable:
      say_to(out, Code::journal_unreadable, {r.path, reason});
      break;
    case R::kDamaged:
      say_to(out, Code::journal_damaged, {r.journal});
      break;
    case R::kUndoFile:
      say_to(out, Code::journal_undo_file, {r.journal});
      break;
    case R::kMismatch:
      say_to(out, Code::journal_mismatch, {r.journal, r.path});
      break;
    case R::kChanged:
      say_to(out, Code::journal_changed, {r.journal, r.path});
      break;
    case R::kRollBackFailed:
      say_to(out, Code::journal_rollback_failed, {r.path, reason});
      break;
    case R::kFinishFailed:
      say_to(out, Code::journal_finish_failed, {r.path, reason});
      break;
    case R::kUnremovable:
      say_to(out, Code::journal_unremovable, {r.path, reason});
      break;
    case R::kUnsynced:
      // The journal is gone: what was made of it is said first.
      if (r.done == R::kRolledBack || r.done == R::kFinished) {
        // The copy carries the earlier result as its what, so the call goes one level deep and no
        // further. It keeps the same err, so the reason taken above still reads the same
        // afterwards.
        R done = r;
        done.what = r.done;
        report_recovery(out, done);
      }
      say_to(out, Code::journal_unsynced, {r.journal, reason});
      break;
    case R::kNewRemoved:
      say_to(out, Code::journal_new_removed, {r.journal});
      break;
    case R::kSetAside:
      say_to(out, Code::journal_set_aside, {r.journal, r.path});
      break;
    case R::kSetAsideWritten:
      say_to(out, Code::journal_set_aside_written, {r.journal, r.path});
      break;
    case R::kSetAsideFailed:
      say_to(out, Code::journal_set_aside_failed, {r.journal, reason});
      break;
  }
}

}  // namespace

// The caller must hold the locks on files already. *recovered is only ever set to true here, so it
// must come in false; it is set even when the recovery fails, and makes a quiet run print its
// report.
int deal_with_journal(FileSystem& fs, FILE* out, const std::string& journal_path,
                      const std::vector<journal::Found>& files, bool set_aside, bool* recovered) {
  HoldSignals hold;  // a roll back is never cut short
  int code = -1;
  if (fs.exists(journal_path)) {
    *recovered = true;
    journal::Recovery rec = journal::recover(fs, journal_path, files);
    report_recovery(out, rec);
    if ((rec.refused() || rec.unfinished()) && set_aside) {
      // Noted before rec is overwritten by the result of setting aside, which no longer tells
      // whether the recovery had stopped part way.
      bool written = rec.unfinished();
      rec = journal::set_aside(fs, journal_path);
      // A failed setting aside keeps its own result, and so its own line and exit code.
      if (written && rec.what == journal::Recovery::kSetAside)
        rec.what = journal::Recovery::kSetAsideWritten;
      report_recovery(out, rec);
    } else if (rec.refused() && rec.what != journal::Recovery::kUndoFile) {
      say_to(out, Code::journal_half_repaired);
    } else if (rec.unfinished()) {
      say_to(out, Code::journal_files_unfinished);
    }
    // Taken from the last result: that of setting aside where it was tried, else that of the
    // recovery.
    code = rec.exit_code();
  }
  // A journal never finished under its new name was never applied.
  std::string new_path = journal::resolve(journal::dir_of(journal_path), journal::kNewName);
  // Skipped when the run is to stop anyway, so the code already chosen is not replaced.
  if (code < 0 && fs.exists(new_path)) {
    *recovered = true;
    journal::Recovery rec = journal::remove_new(fs, new_path);
    report_recovery(out, rec);
    code = rec.exit_code();
  }
  std::fflush(out);
  return code;
}

// Prints only; the caller sets the exit code. A changed file is named without a reason, and
// statuses that are no failure print nothing.
void report_commit(Run& r, const journal::Outcome& o) {
  const char* reason = std::strerror(o.err);
  switch (o.status) {
    case journal::Outcome::kUnchanged:
      say(r, Code::commit_unchanged, {o.path, reason});
      break;
    case journal::Outcome::kPartly:
      say(r, Code::commit_partly, {o.path, reason});
      break;
    case journal::Outcome::kUnfinished:
      say(r, Code::commit_unfinished, {o.path, reason});
      break;
    case journal::Outcome::kChanged:
      say(r, Code::commit_changed, {o.path});
      break;
    default:
      break;
  }
}

}  // namespace keldoran
