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
#include "keldoran/lock_header.h"
#include "linux/signals.h"
#include "model/ascii.h"
#include "model/search.h"

namespace keldoran::undo {

namespace {

using journal::Contents;

const char kUsage[] =
    "usage: keldoran-undo [-n] FILE\n"
    "\n"
    "Takes back the fix run that kept FILE (keldoran fixup undo=FILE): writes\n"
    "back the bytes it changed and puts back the enclosure files it took\n"
    "away, through a journal of its own. Nothing is changed unless every file\n"
    "is exactly as the run left it.\n"
    "\n"
    "  -n          only say what would be done\n"
    "  --help, -h  print this text and exit\n"
    "\n"
    "Exit status: 0 undone (or nothing to undo), 1 FILE not a whole undo file,\n"
    "a file not as the run left it, or the base in use, 8 the undo could not\n"
    "be written (rolled back). See keldoran-undo(1).\n";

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

std::string base_name(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

int run(FileSystem& fs, const std::vector<std::string>& args, FILE* out,
        const std::string& noxapath) {
  bool dry = false;
  std::string path;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
    if (a == "-n") {
      dry = true;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      std::fprintf(out, "keldoran-undo: unknown argument %s\n%s", a.c_str(), kUsage);
      return 1;
    }
  }
  if (path.empty()) {
    std::fputs(kUsage, out);
    return 1;
  }

  std::vector<uint8_t> bytes;
  int err = 0;
  if (!read_file(fs, path, &bytes, &err)) {
    std::fprintf(out, "Can't read %s: %s - nothing changed\n", path.c_str(), std::strerror(err));
    return 1;
  }
  journal::Parsed p = journal::parse(bytes);
  if (p.state != journal::Parsed::kCommitted || !(p.contents.flags & journal::kFlagUndo)) {
    std::fprintf(out, "%s is not a whole undo file - nothing changed\n", path.c_str());
    return 1;
  }
  const Contents& c = p.contents;
  if (c.files.empty() && c.moves.empty()) {
    std::fprintf(out, "%s holds nothing to undo\n", path.c_str());
    return 0;
  }

  // The files as the run left them, and the base they belong to: its
  // header file locked as a fix run locks it, held until the end, and no
  // journal of an interrupted run beside it.
  std::vector<std::unique_ptr<File>> files;
  std::unique_ptr<File> locked;  // the header file, holding the lock
  std::string header_path;
  for (const journal::FileEntry& e : c.files) {
    std::unique_ptr<File> f = dry ? fs.open_read(e.path, &err) : fs.open_update(e.path, &err);
    if (!f) {
      std::fprintf(out, "Can't open %s: %s - nothing changed\n", e.path.c_str(),
                   std::strerror(err));
      return 1;
    }
    if (header_path.empty() && equal_ignoring_ascii_case(base_name(e.path), "MSGHDR.BBS")) {
      header_path = e.path;
      locked = dry ? fs.open_read(e.path, &err) : fs.open_update(e.path, &err);
      if (!locked) {
        std::fprintf(out, "Can't open %s: %s - nothing changed\n", e.path.c_str(),
                     std::strerror(err));
        return 1;
      }
      if (!lock_header_file(*locked, !dry, e.path, out, stderr)) return 1;
    }
    files.push_back(std::move(f));
  }
  if (header_path.empty()) {
    // An undo file that names no header file (one kept before undo files
    // named their base, of a run that only moved enclosure files aside):
    // the base is the one the checker finds from here.
    std::optional<std::string> found = find_data_file(fs, noxapath, "MSGHDR.BBS");
    if (!found) {
      std::fputs("Can't find MSGHDR.BBS - nothing changed\n", out);
      return 1;
    }
    header_path = fs.absolute(*found);
    locked = dry ? fs.open_read(*found, &err) : fs.open_update(*found, &err);
    if (!locked) {
      std::fprintf(out, "Can't open %s: %s - nothing changed\n", found->c_str(),
                   std::strerror(err));
      return 1;
    }
    if (!lock_header_file(*locked, !dry, *found, out, stderr)) return 1;
  }
  // Beside the header file, where the checker looks for it.
  const std::string journal_path = join_path(journal::dir_of(header_path), journal::kName);
  if (fs.exists(journal_path)) {
    std::fputs(
        "An interrupted repair left KELDORAN.JNL - run KELDORAN fixup to finish it - aborting\n",
        out);
    return 1;
  }
  std::vector<File*> opened;
  for (const std::unique_ptr<File>& f : files) opened.push_back(f.get());
  if (long other = journal::as_the_run_left(p, opened); other >= 0) {
    std::fprintf(out, "%s is not as the run left it - nothing changed\n",
                 c.files[static_cast<size_t>(other)].path.c_str());
    return 1;
  }
  for (const Contents::Move& m : c.moves) {
    if (m.to.empty()) continue;  // deleted: nothing kept to put back
    if (!fs.is_regular(m.to)) {
      std::fprintf(out, "%s is missing - nothing changed\n", m.to.c_str());
      return 1;
    }
    if (fs.exists(m.from)) {
      std::fprintf(out, "%s is there again - nothing changed\n", m.from.c_str());
      return 1;
    }
  }

  if (dry) {
    std::vector<unsigned> ranges(c.files.size(), 0);
    for (const journal::Range& r : c.ranges) ++ranges[r.file];
    for (size_t i = 0; i < c.files.size(); ++i)
      std::fprintf(out, "Would write back %u changed ranges of %s\n", ranges[i],
                   c.files[i].path.c_str());
    for (const Contents::Move& m : c.moves)
      if (!m.to.empty()) std::fprintf(out, "Would put back %s\n", m.from.c_str());
    return 0;
  }

  // The old bytes, and the kept files back in their places, in one commit
  // of their own: an undo stopped part way is rolled back or finished by
  // the next fix run, like a fix run.
  files.clear();
  journal::PendingFileSystem pending(fs);
  for (size_t i = 0; i < c.files.size(); ++i) {
    std::unique_ptr<File> f = pending.open_update(c.files[i].path, &err);
    if (!f) {
      std::fprintf(out, "Can't open %s: %s - nothing changed\n", c.files[i].path.c_str(),
                   std::strerror(err));
      return 1;
    }
    files.push_back(std::move(f));
  }
  for (const journal::Range& r : c.ranges)
    files[r.file]->write_at(r.old_bytes.data(), r.old_bytes.size(), r.off);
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
      std::fprintf(
          out, "Undid the repair kept in %s: %zu changed ranges written back, %u files put back\n",
          path.c_str(), c.ranges.size(), put_back);
      return 0;
    case journal::Outcome::kUnchanged:
      std::fprintf(out, "Could not undo - the message base is unchanged: %s: %s\n", o.path.c_str(),
                   std::strerror(o.err));
      return 8;
    default:
      std::fprintf(out, "Could not undo - KELDORAN.JNL kept - run KELDORAN fixup: %s: %s\n",
                   o.path.c_str(), std::strerror(o.err));
      return 8;
  }
}

}  // namespace keldoran::undo
