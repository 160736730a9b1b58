#include "keldoran/driver.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "journal/commit.h"
#include "journal/format.h"
#include "journal/opened.h"
#include "journal/pending.h"
#include "keldoran/base_files.h"
#include "keldoran/commit_short_of_memory.h"
#include "keldoran/journal_lines.h"
#include "keldoran/options.h"
#include "keldoran/own_files.h"
#include "keldoran/passes.h"
#include "keldoran/summary.h"
#include "linux/signals.h"
#include "model/context.h"
#include "report/findings_log.h"
#include "report/held_output.h"
#include "report/recording_fs.h"
#include "report/say.h"

namespace keldoran {

namespace {

// The largest size a file may be written to: a file-size limit of the
// process would otherwise stop the commit part way.
uint64_t file_size_limit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(rl.rlim_cur);
}

// A read that failed ended a scan early or left a record unexamined: the
// check is not complete, and the exit code must say so.
void report_read_errors(Run& r, Stream& s, const std::string& path) {
  if (s.read_errors() == 0) return;
  say(r, Code::file_unreadable, {path, std::strerror(s.read_errno())});
}

}  // namespace

void print_usage(FILE* out) {
  std::fputs(
      "Usage: keldoran [fixup] [files=DIR] [debug] [userlog] [json=FILE] [quiet]\n"
      "                [setaside] [undo=FILE]\n"
      "       keldoran --help | -h | --version\n"
      "\n"
      "Checks the message base MSGHDR.BBS and MSG.BBS (and USERLOG.BBS for the\n"
      "waiting chains), found in the current directory or in a directory of\n"
      "NOXAPATH (a list separated by \";\"), and reports every fault found.\n"
      "Without fixup no file of the base is written.\n"
      "\n"
      "  fixup       fix mode: write the repairs into the files\n"
      "  files=DIR   also check the enclosure files EMnnn kept in DIR\n"
      "  debug       print extra trace lines of the topic checks\n"
      "  userlog     check every user's waiting chain in USERLOG.BBS\n"
      "  json=FILE   also write a JSON Lines record of the findings to FILE\n"
      "  quiet       print nothing when the run ends with exit status 0\n"
      "  setaside    set aside a journal that cannot be applied, and check the base\n"
      "              as it is\n"
      "  undo=FILE   keep in the new FILE what a fix run changes, for keldoran-undo\n"
      "  --help, -h  print this text and exit\n"
      "  --version   print the version and exit\n"
      "\n"
      "Options are matched ignoring case on the letters shown; what follows\n"
      "them in the argument is ignored (for files=, json= and undo= it is the\n"
      "name): FIXUP and fixupnow select fix mode, fix is an unknown option.\n"
      "\n"
      "Exit status: 0 no errors found, 10 errors corrected (fixup) or found,\n"
      "8 some corrections could not be written or part of the base could not\n"
      "be read, 1 unknown option, data file not found or not opened, the base\n"
      "in use by another run, or a journal or undo file that stops the run,\n"
      "3 not enough memory, 4 header file too large or its length unknown.\n"
      "See keldoran(1).\n",
      out);
}

namespace {

// The check of the base, from finding its files to the summary. end is
// filled in for the log's last line.
int check_base(const Invocation& given, const Options& opt, FILE* out, HeldOutput* held,
               FindingsLog* log, FindingsLog::End* end, const journal::Keep& keep) {
  // Every line of the report goes to out, held under "quiet".
  Invocation inv = given;
  inv.out = out;
  FileSystem& fs = inv.fs ? *inv.fs : posix_file_system();
  // A fix run's writes and deletions are held back until the commit.
  // Every file the run opens is noted as it was then, so that one another
  // program writes to meanwhile is found before anything is written, and
  // at the end of a report.
  journal::OpenedFiles opened(fs);
  journal::PendingFileSystem pending(opened);
  FileSystem& run_fs = opt.fixup ? static_cast<FileSystem&>(pending) : opened;
  // With the log, every write and deletion is told to it as the passes make
  // them, so that each action lists its own.
  std::optional<RecordingFileSystem> recording;
  if (log) recording.emplace(run_fs, *log);
  FileSystem& base_fs = recording ? static_cast<FileSystem&>(*recording) : run_fs;

  // The base's files, found, opened and locked before anything else.
  BaseFiles files;
  if (int code = open_base_files(inv, base_fs, opt.fixup, &files); code >= 0) return code;
  const std::string& hdr_path = files.header.path;
  const std::string& txt_path = files.text.path;

  // The journal lives beside the header file. One left there by a run that
  // was stopped is dealt with before anything is read.
  std::string journal_dir = journal::dir_of(hdr_path);
  std::string journal_path = journal_beside(hdr_path);
  if (!opt.fixup && fs.exists(journal_path)) {
    say_to(out, Code::journal_left);
    return kExitUsage;
  }
  // The files a journal may name: the base this run found and locked.
  std::vector<journal::Found> found;
  for (const BaseFile* f : files.locked()) found.push_back({f->path, f->id});
  if (opt.fixup) {
    int code = deal_with_journal(fs, out, journal_path, found, opt.setaside, &end->recovered);
    if (code >= 0) return code;
    if (end->recovered) opened.restamp();
  }
  if (opt.fixup && fs.check_create(journal_dir) != 0) {
    say_to(out, Code::journal_unwritable, {journal_path, std::strerror(errno)});
    return kExitUsage;
  }

  int64_t length = files.header.file->length();
  if (length < 0) {
    say_to(out, Code::length_unknown);
    return kExitSize;
  }
  if (static_cast<uint64_t>(length) / kHeaderSize > kMaxRecords) {
    say_to(out, Code::too_many_records);
    return kExitSize;
  }

  // The context holds msgnums (128 KiB): keep it off the stack.
  bool counters = inv.terminal && !opt.quiet;
  auto run =
      std::make_unique<Run>(base_fs, out, counters ? Console::open_terminal() : Console::none());
  Run& r = *run;
  r.err = inv.err;
  r.log = log;
  r.held = held;
  r.quiet = opt.quiet;
  r.noxapath = inv.noxapath;
  r.fixup = opt.fixup;
  r.debug = opt.debug;
  r.crossed_wflink = opt.crossed_wflink;
  r.enclosed_dir = opt.enclosed_dir;

  uint16_t nmsgs = static_cast<uint16_t>(static_cast<uint64_t>(length) / kHeaderSize + 1);
  int failed = r.idx.allocate(nmsgs, inv.alloc ? inv.alloc : &zero_alloc);
  if (failed) {
    say_to(out, Code::no_memory, {allocation_failure_table(failed)});
    return kExitMemory;
  }

  r.infile = Stream(std::move(files.header.file));
  r.txtfile = Stream(std::move(files.text.file), kTextChunk);
  r.userlog = std::move(files.userlog.file);
  r.userlog_path = files.userlog.path;
  r.userlog_err = files.userlog.open_err;
  r.infile.seek(0);
  int last_number = 0;  // of the last pass that printed its heading
  bool interrupted = false;
  try {
    for (int k = 0; k < kPassCount; ++k) {
      const PassEntry& p = kPasses[k];
      if (p.wanted && !p.wanted(r)) continue;
      r.stage = p.stage;
      if (p.heading) {
        int number = p.number == kNextNumber ? last_number + 1 : p.number;
        // The banner ends in a blank line; every later heading follows one.
        say(r, Code::pass_heading, {last_number == 0 ? "" : "\n", number, p.heading});
        last_number = number;
      }
      p.run(r);
      r.console.erase();
    }
  } catch (const Interrupted&) {
    interrupted = true;
  }

  r.stage = "end";
  // From here to the end of the summary nothing may stop the run part way.
  HoldSignals hold;
  if (interrupted || g_stop_signal) {
    end->interrupted = true;
    // Asked to stop: what the passes decided is dropped, and nothing was
    // written.
    say(r, opt.fixup ? Code::interrupted_fix : Code::interrupted_report);
    std::fflush(out);
    return 128 + g_stop_signal;
  }
  // A run stopped by a read error still commits what its passes decided.
  journal::Outcome committed;
  // An undo file names the base it takes back, its header file, even where
  // the run only moved enclosure files aside: the undo locks that file and
  // keeps its journal beside it.
  if (keep.undo && opt.fixup && !pending.nothing_pending()) pending.name_in_commit(files.header.id);
  // With an undo file, a report run too leaves one (of nothing).
  if (opt.fixup || keep.undo) {
    bool short_of_memory = false;
    committed = commit_short_of_memory(pending, {journal_path, file_size_limit(), keep, &opened},
                                       found, &short_of_memory);
    // Nothing of it was left in the base: the run ends as short of memory.
    if (short_of_memory) throw std::bad_alloc();
  }
  r.commit = committed.status;
  // An orphan the report took away but the commit kept, as another program
  // made or wrote a file under its name: not a repair made, but one that
  // could not be, as a deletion refused at the time would be.
  for (const std::string& path : committed.kept) {
    say(r, Code::orphan_kept, {path});
    --r.fixed;
    ++r.unwritten;
  }
  if (committed.status == journal::Outcome::kUnchanged ||
      committed.status == journal::Outcome::kChanged)
    take_away_unused_undo(fs, keep);
  report_read_errors(r, r.infile, hdr_path);
  report_read_errors(r, r.txtfile, txt_path);
  r.infile.close();
  r.txtfile.close();
  // The report's last lines and the log's summary, from one decision.
  const Verdict verdict = decide_verdict(r);
  say_verdict(r, verdict);
  int code = verdict.exit_code;
  end->fixed = verdict.fixed;
  end->unwritten = verdict.unwritten;
  end->complete = verdict.complete;
  end->committed = committed.status == journal::Outcome::kNothing ||
                   committed.status == journal::Outcome::kCommitted;
  if (verdict.squeeze) end->advice.push_back("squeeze");
  if (verdict.topics) end->advice.push_back("topics");
  if (verdict.again) end->advice.push_back("again");
  if (!end->committed) {
    report_commit(r, committed);
    code = kExitUnwritten;
  } else if (keep.undo && committed.undo_err != 0) {
    say(r, Code::undo_unwritten, {keep.undo_path, std::strerror(committed.undo_err)});
    code = kExitUnwritten;
  } else if (keep.undo && committed.status == journal::Outcome::kNothing) {
    say(r, Code::undo_nothing, {keep.undo_path});
  }
  // A run that wrote nothing (a report run, or a fix run with nothing to
  // write) ends with a look at its files: one another program changed
  // meanwhile leaves a report that may not hold.
  if (committed.status == journal::Outcome::kNothing) {
    std::string moved = journal::first_changed(fs, opened.opened());
    if (!moved.empty()) {
      say(r, Code::report_changed, {moved});
      code = kExitUnwritten;
      end->complete = false;
    }
  }
  // A signal held until now takes effect once the report is out.
  std::fflush(out);
  return code;
}

// What a run short of memory has printed when the failure reaches the top.
struct Said {
  bool banner = false;
  bool memory = false;
};

int run_checked(const Invocation& inv, Said* said) {
  Options opt = parse_options(inv.args);
  // --help and --version always print, and so does a command line in error.
  if (opt.help || opt.version || opt.bad) {
    say_to(inv.out, Code::banner);
    said->banner = true;
    if (opt.help) print_usage(inv.out);
    if (!opt.bad) return kExitClean;
    if (opt.empty.empty())
      say_to(inv.out, Code::option_unknown, {opt.unknown});
    else
      say_to(inv.out, Code::option_no_file, {opt.empty});
    say_to(inv.out, Code::run_terminated);
    return kExitUsage;
  }
  // Under "quiet" the report is held until a line counts, and dropped when
  // the run ends clean.
  std::optional<HeldOutput> held;
  if (opt.quiet) held.emplace(inv.out);
  FILE* out = held ? held->stream() : inv.out;
  say_to(out, Code::banner);
  said->banner = true;

  FILE* log_file = nullptr;
  std::unique_ptr<FindingsLog> log;
  std::unique_ptr<File> undo_file;
  journal::Keep keep;
  FindingsLog::End end;
  end.fixup = opt.fixup;
  end.complete = false;
  int code = -1;
  try {
    code = check_own_files(inv, opt, out);
    if (code < 0) code = open_log(opt, out, &log_file, &log);
    if (code < 0) code = create_undo(inv, opt, out, &undo_file, &keep);
    if (code < 0) code = check_base(inv, opt, out, held ? &*held : nullptr, log.get(), &end, keep);
  } catch (const std::bad_alloc&) {
    // An allocation that failed anywhere in the check ends it as a table's
    // does. Everything the check had is given back by now; what the passes
    // decided was never written (a commit cut short has been put right).
    say_to(out, Code::out_of_memory);
    said->memory = true;
    code = kExitMemory;
  }
  if (undo_file) take_away_unwritten_undo(inv, opt.undo_path, *undo_file);
  // A run that rolled back or finished an interrupted repair is never silent.
  if (held) held->finish(code != kExitClean || end.recovered);
  if (log) {
    end.exit_code = code;
    log->end(end);
    bool written = log->ok();
    log.reset();
    if (std::fclose(log_file) != 0) written = false;
    // The report and the exit code stay those of the check; a log that did
    // not reach its file is said beside them.
    if (!written) say_to(inv.err, Code::log_unwritten, {opt.json_path});
  } else if (log_file) {
    std::fclose(log_file);
  }
  return code;
}

}  // namespace

int run_keldoran(const Invocation& inv) {
  StopOnSignals stop;
  Said said;
  try {
    return run_checked(inv, &said);
  } catch (const std::bad_alloc&) {
    // Short of memory outside the check: reading the command line, or
    // closing the log.
    if (!said.banner) say_to(inv.out, Code::banner);
    if (!said.memory) say_to(inv.out, Code::out_of_memory);
    std::fflush(inv.out);
    return kExitMemory;
  }
}

}  // namespace keldoran
