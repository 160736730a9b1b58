#include "tools/undo/undo.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "journal/codec.h"
#include "journal/commit.h"
#include "journal/format.h"
#include "journal/pending.h"
#include "keldoran/lock_file.h"
#include "linux/signals.h"
#include "model/ascii.h"
#include "model/search.h"
#include "report/say.h"

namespace keldoran::undo {

namespace {

using journal::Contents;

const char kUsage[] =
    "usage: keldoran-undo [-n] FILE\n"
    "\n"
    "Takes back the fix run that kept FILE (keldoran fixup undo=FILE): writes\n"
    "back the bytes it changed and puts back the enclosure files it took\n"
    "away, through a journal of its own beside the base's header file.\n"
    "Nothing is changed unless every file is exactly as the run left it.\n"
    "\n"
    "  -n          only say what would be done\n"
    "  --help, -h  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 undone (or nothing to undo), 1 nothing changed: FILE not\n"
    "a whole undo file, a file not as the run left it, a kept file missing\n"
    "or its name taken, the base in use or left half repaired; 2 a bad\n"
    "command line; 8 the undo could not be written (rolled back, or the\n"
    "journal kept for the next fix run). See keldoran-undo(1).\n";

// What the command line asks for.
struct Request {
  bool dry = false;
  std::string path;
  enum { kRun, kHelp, kVersion, kBad } what = kRun;
  std::string bad;  // what is wrong with it
};

Request parse_command_line(const std::vector<std::string>& args) {
  Request q;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      q.what = Request::kHelp;
      return q;
    }
    if (a == "--version") {
      q.what = Request::kVersion;
      return q;
    }
    if (q.what == Request::kBad) continue;  // --help or --version may follow
    if (a == "-n") {
      q.dry = true;
    } else if (a.size() > 1 && a[0] == '-') {
      q.what = Request::kBad;
      q.bad = "unknown option: " + a;
    } else if (a.empty()) {
      q.what = Request::kBad;
      q.bad = "an empty undo file name";
    } else if (!q.path.empty()) {
      q.what = Request::kBad;
      q.bad = "a second undo file: " + a;
    } else {
      q.path = a;
    }
  }
  if (q.what == Request::kRun && q.path.empty()) {
    q.what = Request::kBad;
    q.bad = "no undo file named";
  }
  return q;
}

// Reads the whole file in one call. A read shorter than the length sets no errno, so it is
// reported as EIO; after a failure out may already be resized and must not be used.
bool read_file(FileSystem& fs, const std::string& path, std::vector<uint8_t>* out, int* err) {
  std::unique_ptr<File> f = fs.open_read(path, err);
  if (!f) return false;
  int64_t len = f->length();
  if (len < 0) {
    *err = errno;
    return false;
  }
  out->resize(static_cast<size_t>(len));
  ssize_t got = f->read_at(out->data(), out->size(), 0);
  if (got != len) {
    *err = got < 0 ? errno : EIO;
    return false;
  }
  return true;
}

// "/bbs/MSGHDR.BBS" gives "MSGHDR.BBS"; a path without a slash comes back whole.
std::string base_name(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

int run(FileSystem& fs, const std::vector<std::string>& args, FILE* out, FILE* errs,
        const std::string& noxapath) {
  const Request q = parse_command_line(args);
  switch (q.what) {
    case Request::kHelp:
      std::fputs(kUsage, out);
      return 0;
    case Request::kVersion:
      say_to(out, Code::undo_version);
      return 0;
    case Request::kBad:
      say_to(errs, Code::undo_usage, {q.bad});
      return kExitBadCommandLine;
    case Request::kRun:
      break;
  }
  const bool dry = q.dry;
  const std::string& path = q.path;

  std::vector<uint8_t> bytes;
  int err = 0;
  if (!read_file(fs, path, &bytes, &err)) {
    say_to(out, Code::undo_unreadable, {path, std::strerror(err)});
    return kRefused;
  }
  journal::Parsed p = journal::parse(bytes);
  if (p.state != journal::Parsed::kCommitted || !(p.contents.flags & journal::kFlagUndo)) {
    say_to(out, Code::undo_not_whole, {path});
    return kRefused;
  }
  const Contents& c = p.contents;
  if (c.files.empty() && c.moves.empty()) {
    say_to(out, Code::undo_holds_nothing, {path});
    return kUndone;
  }

  // The files as the run left them, and the base they belong to: each
  // locked as a fix run locks it, held until the end, and no journal of an
  // interrupted run beside the header file.
  std::vector<std::unique_ptr<File>> files;
  std::string header_path;
  auto open_locked = [&](const std::string& at) -> std::unique_ptr<File> {
    std::unique_ptr<File> f = dry ? fs.open_read(at, &err) : fs.open_update(at, &err);
    if (!f) {
      say_to(out, Code::undo_unopenable, {at, std::strerror(err)});
      return nullptr;
    }
    if (!lock_data_file(*f, !dry, at, out, errs)) return nullptr;
    return f;
  };
  for (const journal::FileEntry& e : c.files) {
    std::unique_ptr<File> f = open_locked(e.path);
    if (!f) return kRefused;
    if (header_path.empty() && equal_ignoring_ascii_case(base_name(e.path), "MSGHDR.BBS"))
      header_path = e.path;
    files.push_back(std::move(f));
  }
  std::unique_ptr<File> found_header;
  if (header_path.empty()) {
    // An undo file that names no header file (one kept before undo files
    // named their base, of a run that only moved enclosure files aside):
    // the base is the one the checker finds from here.
    std::optional<std::string> found = find_data_file(fs, noxapath, "MSGHDR.BBS");
    if (!found) {
      say_to(out, Code::undo_no_base, {"MSGHDR.BBS"});
      return kRefused;
    }
    found_header = open_locked(*found);
    if (!found_header) return kRefused;
    header_path = fs.absolute(*found);
  }
  // Beside the header file, where the checker looks for it.
  const std::string journal_path = join_path(journal::dir_of(header_path), journal::kName);
  if (fs.exists(journal_path)) {
    say_to(out, Code::journal_left);
    return kRefused;
  }
  std::vector<File*> opened;
  for (const std::unique_ptr<File>& f : files) opened.push_back(f.get());
  if (long other = journal::as_the_run_left(p, opened); other >= 0) {
    say_to(out, Code::undo_changed_since, {c.files[static_cast<size_t>(other)].path});
    return kRefused;
  }
  for (const Contents::Move& m : c.moves) {
    if (m.to.empty()) continue;  // deleted: nothing kept to put back
    if (!fs.is_regular(m.to)) {
      say_to(out, Code::undo_kept_missing, {m.to});
      return kRefused;
    }
    if (fs.exists(m.from)) {
      say_to(out, Code::undo_name_taken, {m.from});
      return kRefused;
    }
  }

  if (dry) {
    std::vector<unsigned> ranges(c.files.size(), 0);
    for (const journal::Range& r : c.ranges) ++ranges[r.file];
    for (size_t i = 0; i < c.files.size(); ++i)
      say_to(out, Code::undo_would_write_back, {ranges[i], c.files[i].path});
    for (const Contents::Move& m : c.moves)
      if (!m.to.empty()) say_to(out, Code::undo_would_put_back, {m.from});
    return kUndone;
  }

  // The old bytes, and the kept files back in their places, in one commit
  // of their own: an undo stopped part way is rolled back or finished by
  // the next fix run, like a fix run. The files opened above stay open, and
  // so keep their locks, until it has ended.
  journal::PendingFileSystem pending(fs);
  std::vector<std::unique_ptr<File>> writes;
  for (size_t i = 0; i < c.files.size(); ++i) {
    std::unique_ptr<File> f = pending.open_update(c.files[i].path, &err);
    if (!f) {
      say_to(out, Code::undo_unopenable, {c.files[i].path, std::strerror(err)});
      return kRefused;
    }
    writes.push_back(std::move(f));
  }
  for (const journal::Range& r : c.ranges)
    writes[r.file]->write_at(r.old_bytes.data(), r.old_bytes.size(), r.off);
  unsigned put_back = 0;
  for (const Contents::Move& m : c.moves)
    if (!m.to.empty()) {
      pending.add_move(m.to, m.from);
      ++put_back;
    }
  struct rlimit rl;
  uint64_t limit = ::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                       ? static_cast<uint64_t>(rl.rlim_cur)
                       : UINT64_MAX;
  journal::Outcome o;
  {
    HoldSignals held;
    o = journal::commit(pending, {journal_path, limit, {}, nullptr});
  }
  switch (o.status) {
    case journal::Outcome::kCommitted:
    case journal::Outcome::kNothing:
      // The hidden directories the kept files waited in are empty now; one
      // that holds anything else stays as it is.
      for (const Contents::Move& m : c.moves)
        if (!m.to.empty()) fs.remove_dir(journal::dir_of(m.to));
      say_to(out, Code::undo_done, {path, c.ranges.size(), put_back});
      return kUndone;
    case journal::Outcome::kUnchanged:
      say_to(out, Code::undo_unchanged, {o.path, std::strerror(o.err)});
      return kUnwritten;
    case journal::Outcome::kChanged:
      // Written into by another program between the check and the commit:
      // nothing was written.
      say_to(out, Code::undo_changed_since, {o.path});
      return kRefused;
    default:
      say_to(out, Code::undo_journal_kept, {o.path, std::strerror(o.err)});
      return kUnwritten;
  }
}

}  // namespace keldoran::undo
