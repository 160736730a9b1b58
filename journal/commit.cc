#include "journal/commit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/apply.h"
#include "journal/codec.h"
#include "journal/format.h"
#include "journal/take_away.h"

namespace keldoran::journal {

namespace {

// A changed range goes into the journal in records of at most this many
// bytes, so the commit never holds more than one record's old bytes.
constexpr size_t kRecordMax = 64 * 1024;

// Writes a journal front to back through a buffer, summing the body; the
// head, which holds the body's length and checksum, last, at its start.
class Writer {
 public:
  explicit Writer(File& f) : f_(f), pos_(kBodyAt) {}
  bool put(const std::vector<uint8_t>& b) {
    sum_.add(b.data(), b.size());
    buf_.insert(buf_.end(), b.begin(), b.end());
    return buf_.size() < kRecordMax || flush();
  }
  // A range record, encoded in the buffer itself.
  bool put_range(uint32_t file, uint64_t off, const uint8_t* old_bytes, const uint8_t* new_bytes,
                 uint32_t n) {
    const size_t start = buf_.size();
    append_range(buf_, file, off, old_bytes, new_bytes, n);
    sum_.add(buf_.data() + start, buf_.size() - start);
    return buf_.size() < kRecordMax || flush();
  }
  // The rest of the body, then the head with both slots unmarked, then a
  // sync: on true the file is a whole journal, never marked.
  bool finish(uint32_t flags) {
    return flush() && write_all(f_, encode_head(flags, pos_ - kBodyAt, sum_.value()), 0) &&
           f_.sync() == 0;
  }
  uint64_t body_hash() const { return sum_.value(); }

 private:
  bool flush() {
    if (buf_.empty()) return true;
    ssize_t w = f_.write_at(buf_.data(), buf_.size(), pos_);
    if (w != static_cast<ssize_t>(buf_.size())) {
      if (w >= 0) errno = EIO;
      return false;
    }
    pos_ += buf_.size();
    buf_.clear();
    return true;
  }

  File& f_;
  uint64_t pos_;
  std::vector<uint8_t> buf_;
  Checksum sum_;
};

// The real bytes of a file a window at a time: the changed ranges come in
// order of offset, and most are a few bytes apart, so one read serves many.
class Window {
 public:
  explicit Window(File& f) : f_(f) {}
  // Loads the window starting at off unless [off, off + n) is in it; past
  // the end of the file the bytes are zeros. False on a read error.
  bool cover(uint64_t off, size_t n) {
    if (!buf_.empty() && off >= off_ && off + n <= off_ + buf_.size()) return true;
    buf_.resize(std::max(n, kRecordMax));
    ssize_t got = f_.read_at(buf_.data(), buf_.size(), off);
    if (got < 0) {
      buf_.clear();
      return false;
    }
    std::fill(buf_.begin() + got, buf_.end(), 0);
    off_ = off;
    return true;
  }
  uint64_t off() const { return off_; }
  uint8_t* at(uint64_t off) { return buf_.data() + (off - off_); }

 private:
  File& f_;
  uint64_t off_ = 0;
  std::vector<uint8_t> buf_;
};

std::string base_name(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// One commit under way: what it writes, and what failed.
struct Commit {
  Commit(PendingFileSystem& pending, const CommitArgs& a)
      : p(pending), fs(pending.real()), args(a), changed(pending.changed()) {}
  PendingFileSystem& p;
  FileSystem& fs;
  const CommitArgs& args;
  std::vector<PendingFileSystem::Changed*> changed;
  std::vector<OpenedFiles::Opened> opened;  // every file the run opened
  Contents c;                               // the journal's files and moves; the ranges stay in p
  Contents undo_c;                          // the same, every path absolute, for the undo file
  std::string new_path;                     // where the journal is written before it is whole
  std::string keep_dir;                     // with an undo file and orphans: where they go
  std::unique_ptr<File> jf;
  uint64_t body_hash = 0;
  uint64_t undo_hash = 0;
  // Per changed file, the checksum of its ranges' old bytes as journaled.
  std::vector<uint64_t> old_sums;
  size_t applied = 0;  // the files whose writes have begun
  // What failed.
  Outcome::Status status = Outcome::kUnchanged;
  std::string path;
  int err = 0;

  bool fail(const std::string& at, int e) {
    path = at;
    err = e ? e : EIO;
    return false;
  }
  bool changed_by_other(const std::string& at) {
    status = Outcome::kChanged;
    path = at;
    err = 0;
    return false;
  }
  Outcome outcome(Outcome::Status s) const {
    Outcome o;
    o.status = s;
    o.path = path;
    o.err = err;
    return o;
  }
};

// Check: what the journal is to hold, whether it and every file fit under
// the size limit, and whether every file the run opened is still as it was
// then. On true c, undo_c and keep_dir are filled in; either way nothing
// has been written.
bool check(Commit& k) {
  const std::string jdir = dir_of(k.args.journal_path);
  uint64_t journal_size = kBodyAt;
  for (PendingFileSystem::Changed* ch : k.changed) {
    FileEntry e;
    const FileStamp* at_open = k.args.opened ? k.args.opened->stamp_of(ch->id) : nullptr;
    if (at_open) {
      e.before = *at_open;
    } else if (ch->real->stamp(&e.before) != 0) {
      return k.fail(ch->path, errno);
    }
    e.path = name_in(k.fs, jdir, ch->path);
    if (ch->bytes.end() > k.args.size_limit) return k.fail(ch->path, EFBIG);
    ch->bytes.for_each_range([&](uint64_t, const uint8_t*, size_t n) {
      journal_size += (n + kRecordMax - 1) / kRecordMax * 16 + 2 * n;
    });
    k.c.files.push_back(e);
    e.path = k.fs.absolute(ch->path);
    k.undo_c.files.push_back(std::move(e));
  }
  if (k.args.keep.undo && k.changed.size() > kMaxStamped)
    return k.fail(k.args.keep.undo_path, EFBIG);
  // With an undo file, the orphans are kept in a hidden directory of their
  // own directory (the same file system, so a rename moves them).
  const std::vector<std::string>& deletions = k.p.deletions();
  if (k.args.keep.undo && !deletions.empty()) {
    std::string dir = dir_of(k.fs.absolute(deletions[0]));
    for (int n = 1;; ++n) {
      k.keep_dir = dir + "/.keldoran-undo." + std::to_string(n);
      if (!k.fs.exists(k.keep_dir)) break;
    }
  }
  // Named in the journal relative to its directory where they lie under
  // it; the absolute paths made at once for all (and for the undo file).
  std::vector<std::string> from = absolute_paths(k.fs, deletions);
  auto named = [&](const std::string& path, const std::string& absolute) {
    std::string n = name_in_dir(jdir, path);
    return n.empty() ? absolute : n;
  };
  for (size_t i = 0; i < deletions.size(); ++i) {
    std::string base = base_name(deletions[i]);
    std::string to = k.keep_dir.empty() ? "" : k.keep_dir + "/" + base;
    k.c.moves.push_back({named(deletions[i], from[i]), to.empty() ? "" : named(to, to)});
    k.undo_c.moves.push_back({from[i], to});
  }
  for (const Contents::Move& m : k.p.moves()) {
    k.c.moves.push_back({name_in(k.fs, jdir, m.from), name_in(k.fs, jdir, m.to)});
    k.undo_c.moves.push_back({k.fs.absolute(m.from), k.fs.absolute(m.to)});
  }
  k.undo_c.flags = kFlagUndo;
  journal_size += encode_files(k.c).size();
  if (journal_size > k.args.size_limit) return k.fail(k.args.journal_path, EFBIG);
  if (k.args.opened) {
    std::string moved = first_changed(k.fs, k.opened);
    if (!moved.empty()) return k.changed_by_other(moved);
  }
  return true;
}

// Journal: the hidden directory for kept files made; the journal, every
// changed range with the bytes the file holds now, written under its new
// name and synced, and with undo= the undo file the same way, marked
// complete (whole) but not usable. On true jf is the journal under its new
// name, never marked, and body_hash its checksum; on false no file of the
// base has been touched (the caller abandons what was made).
bool write_journal(Commit& k) {
  if (!k.keep_dir.empty() && k.fs.make_dir(k.keep_dir) != 0) {
    k.fail(k.keep_dir, errno);
    k.keep_dir.clear();  // not made: nothing to take away again
    return false;
  }
  int err = 0;
  k.jf = k.fs.create_new(k.new_path, &err);
  // One left by a commit stopped before its rename was never applied: the
  // lock this commit holds says no other is writing it.
  if (!k.jf && err == EEXIST && k.fs.remove(k.new_path) == 0)
    k.jf = k.fs.create_new(k.new_path, &err);
  if (!k.jf) return k.fail(k.new_path, err);
  File* undo = k.args.keep.undo;
  Writer w(*k.jf);
  std::unique_ptr<Writer> uw;
  if (undo) uw = std::make_unique<Writer>(*undo);
  bool ok = w.put(encode_files(k.c)), undo_ok = !uw || uw->put(encode_files(k.undo_c));
  std::string bad_path = k.new_path;
  for (uint32_t i = 0; i < k.changed.size() && ok && undo_ok; ++i) {
    Window old(*k.changed[i]->real);
    Checksum sum;
    k.changed[i]->bytes.for_each_range([&](uint64_t off, const uint8_t* bytes, size_t n) {
      for (size_t j = 0; j < n && ok && undo_ok; j += kRecordMax) {
        size_t m = std::min(kRecordMax, n - j);
        // Past the end of the file the old bytes are those a write there
        // would leave in the gap: zeros.
        if (!old.cover(off + j, m)) {
          bad_path = k.changed[i]->path;
          ok = false;
          break;
        }
        sum.add(old.at(off + j), m);
        ok = w.put_range(i, off + j, old.at(off + j), bytes + j, static_cast<uint32_t>(m));
        undo_ok =
            !uw || uw->put_range(i, off + j, old.at(off + j), bytes + j, static_cast<uint32_t>(m));
      }
    });
    k.old_sums.push_back(sum.value());
  }
  if (ok && !w.finish(0)) ok = false;
  if (!ok) return k.fail(bad_path, errno);
  k.body_hash = w.body_hash();
  if (uw) {
    // Whole and synced, and its directory entry too, before the base is
    // touched; usable only once the commit has finished.
    undo_ok = undo_ok && uw->finish(kFlagUndo) &&
              write_all(*undo, encode_mark(kCompleteAt, uw->body_hash()), kCompleteAt) &&
              undo->sync() == 0 && k.fs.sync_dir(dir_of(k.args.keep.undo_path)) == 0;
    if (!undo_ok) return k.fail(k.args.keep.undo_path, errno);
    k.undo_hash = uw->body_hash();
  }
  return true;
}

// Publish: the whole journal renamed to its name, never over one there,
// and the rename put on disk. On true KELDORAN.JNL is whole and unmarked;
// on false no file of the base has been touched.
bool publish(Commit& k) {
  if (k.fs.rename_new(k.new_path, k.args.journal_path) != 0)
    return k.fail(k.args.journal_path, errno);
  k.new_path.clear();  // gone: the journal is under its name now
  if (k.fs.sync_dir(dir_of(k.args.journal_path)) != 0) return k.fail(k.args.journal_path, errno);
  return true;
}

// Mark complete: on true the mark is on disk, and from here on the next
// run rolls the journal back; on false no file of the base has been
// touched.
bool mark_complete(Commit& k) {
  if (!write_all(*k.jf, encode_mark(kCompleteAt, k.body_hash), kCompleteAt) || k.jf->sync() != 0)
    return k.fail(k.args.journal_path, errno);
  return true;
}

// Check again, right before the first write: every file the run opened is
// as it was, and every range holds the old bytes the journal holds for it.
// On false nothing of the base has been written.
bool check_again(Commit& k) {
  if (k.args.opened) {
    std::string moved = first_changed(k.fs, k.opened);
    if (!moved.empty()) return k.changed_by_other(moved);
  }
  for (size_t i = 0; i < k.changed.size(); ++i) {
    Window now(*k.changed[i]->real);
    Checksum sum;
    bool ok = true;
    k.changed[i]->bytes.for_each_range([&](uint64_t off, const uint8_t*, size_t n) {
      for (size_t j = 0; j < n && ok; j += kRecordMax) {
        size_t m = std::min(kRecordMax, n - j);
        if (!(ok = now.cover(off + j, m))) break;
        sum.add(now.at(off + j), m);
      }
    });
    if (!ok) return k.fail(k.changed[i]->path, errno);
    if (sum.value() != k.old_sums[i]) return k.changed_by_other(k.changed[i]->path);
  }
  return true;
}

// Apply: the changes, in order of file and offset. On true every change
// is written and each file synced; on false some may be.
bool apply(Commit& k) {
  bool ok = true;
  for (size_t i = 0; i < k.changed.size(); ++i) {
    PendingFileSystem::Changed* ch = k.changed[i];
    // The file's stamp once more, right before its first write: the window
    // left to another program is the time between the two calls.
    FileStamp now;
    if (ch->real->stamp(&now) != 0) return k.fail(ch->path, errno);
    if (k.args.opened && !(now == k.c.files[i].before)) return k.changed_by_other(ch->path);
    k.applied = i + 1;
    // Ranges close together go out in one write: a window of the file is
    // read, the ranges laid over it, and the stretch from the first to the
    // end of the last written back (the bytes between are as they were:
    // the run holds the file's lock).
    Window span(*ch->real);
    uint64_t span_end = 0;
    bool open = false;
    auto flush = [&] {
      if (!open || !ok) return;
      open = false;
      size_t len = static_cast<size_t>(span_end - span.off());
      if (ch->real->write_at(span.at(span.off()), len, span.off()) != static_cast<ssize_t>(len))
        ok = k.fail(ch->path, errno);
    };
    ch->bytes.for_each_range([&](uint64_t off, const uint8_t* bytes, size_t n) {
      if (!ok) return;
      if (open && !(off >= span.off() && off + n <= span.off() + kRecordMax)) flush();
      if (!open) {
        if (!span.cover(off, n)) {
          ok = k.fail(ch->path, errno);
          return;
        }
        open = true;
        span_end = off;
      }
      std::memcpy(span.at(off), bytes, n);
      span_end = std::max(span_end, off + n);
    });
    flush();
    if (ok && ch->real->sync() != 0) ok = k.fail(ch->path, errno);
    if (!ok) return false;
  }
  return true;
}

// Mark committed: on true the mark is on disk, and the next run only
// finishes the deletions; on false it may be half there.
bool mark_committed(Commit& k) {
  if (!write_all(*k.jf, encode_mark(kCommittedAt, k.body_hash), kCommittedAt) || k.jf->sync() != 0)
    return k.fail(k.args.journal_path, errno);
  return true;
}

// The undo file marked usable, with each file's stamp as the commit left
// it: 0, or the errno of what failed (the repairs stay; the undo file is
// not whole).
int mark_undo_usable(Commit& k) {
  File* undo = k.args.keep.undo;
  std::vector<FileStamp> after;
  for (PendingFileSystem::Changed* ch : k.changed) {
    FileStamp s;
    if (ch->real->stamp(&s) != 0) return errno ? errno : EIO;
    after.push_back(s);
  }
  if (!write_all(*undo, encode_mark(kCommittedAt, k.undo_hash, after), kCommittedAt) ||
      undo->sync() != 0)
    return errno ? errno : EIO;
  return 0;
}

// After a failed apply or mark: the old bytes of the files written to
// written back from the journal as it is on disk (a committed mark half
// there changes nothing of what it holds) through the files the run holds. On true the base is as
// it was before the run; on false the journal stays for the next run.
bool undo_apply(Commit& k) {
  std::vector<uint8_t> bytes;
  if (!read_whole(*k.jf, &bytes)) return false;
  Parsed back;
  if (!read_body(bytes, &back.contents)) return false;
  // Only the files written to: one not yet begun may hold what another
  // program wrote there since.
  std::erase_if(back.contents.ranges, [&](const Range& r) { return r.file >= k.applied; });
  std::vector<File*> files;
  std::vector<std::string> names;
  for (PendingFileSystem::Changed* ch : k.changed) {
    files.push_back(ch->real.get());
    names.push_back(ch->path);
  }
  if (back.contents.files.size() != files.size()) return false;
  std::string rpath;
  int rerr = 0;
  return write_back(back.contents, files, names, &rpath, &rerr);
}

// Takes away what a commit that leaves the base unchanged made: the journal
// (under either name) and the empty hidden directory, so that nothing of
// the run is left behind.
void abandon(Commit& k) {
  if (k.jf) {
    k.jf.reset();
    k.fs.remove(k.new_path.empty() ? k.args.journal_path : k.new_path);
    k.fs.sync_dir(dir_of(k.args.journal_path));
  }
  if (!k.keep_dir.empty()) k.fs.remove_dir(k.keep_dir);
}

}  // namespace

bool write_journal(File& f, const Contents& c, bool committed) {
  return write_all(f, encode_whole(c, true, committed), 0) && f.sync() == 0;
}

Outcome commit(PendingFileSystem& p, const CommitArgs& args) {
  Commit k(p, args);
  if (k.changed.empty() && p.deletions().empty() && p.moves().empty()) {
    Outcome o;
    if (args.keep.undo) {
      // A journal of nothing: an undo that has nothing to do.
      Contents none;
      none.flags = kFlagUndo;
      if (!write_journal(*args.keep.undo, none, true) ||
          k.fs.sync_dir(dir_of(args.keep.undo_path)) != 0)
        o.undo_err = errno;
    }
    return o;
  }
  if (args.opened) k.opened = args.opened->opened();
  std::string jdir = dir_of(args.journal_path);
  k.new_path = resolve(jdir, kNewName);
  if (!check(k)) return k.outcome(k.status);
  // Until the complete mark is on disk no file of the base is touched: a
  // failure removes the journal and leaves the base as it was; so does a
  // file changed by another program once the mark is there.
  if (!write_journal(k) || !publish(k) || !mark_complete(k) || !check_again(k)) {
    abandon(k);
    return k.outcome(k.status);
  }
  // A failure from here writes the old bytes back from the journal.
  if (!apply(k) || !mark_committed(k)) {
    if (undo_apply(k)) {
      k.jf.reset();
      if (remove_journal(k.fs, args.journal_path) == 0) {
        abandon(k);
        return k.outcome(k.status);
      }
    }
    return k.outcome(Outcome::kPartly);
  }
  int undo_err = args.keep.undo ? mark_undo_usable(k) : 0;
  k.jf.reset();
  // Delete: the orphans taken away; then the journal's removal.
  std::vector<size_t> replaced;
  bool moved = move_files(k.fs, k.c.moves, jdir, &k.path, &k.err, k.p.deleted_files(), &replaced);
  std::vector<std::string> kept;
  for (size_t i : replaced) kept.push_back(k.p.deletions()[i]);
  if (!moved || k.fs.remove(args.journal_path) != 0) {
    if (moved) k.fail(args.journal_path, errno);
    Outcome o = k.outcome(Outcome::kUnfinished);
    o.kept = std::move(kept);
    return o;
  }
  // Every change is on disk. Should the removal itself be lost in a crash,
  // the next run finds a committed journal and has nothing left to do.
  k.fs.sync_dir(jdir);
  Outcome o;
  o.status = Outcome::kCommitted;
  o.undo_err = undo_err;
  o.kept = std::move(kept);
  return o;
}

}  // namespace keldoran::journal
