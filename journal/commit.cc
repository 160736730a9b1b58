#include "journal/commit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "journal/codec.h"
#include "journal/format.h"

namespace keldoran::journal {

namespace {

// A changed range goes into the journal in records of at most this many
// bytes, so the commit never holds more than one record's old bytes.
constexpr size_t kRecordMax = 64 * 1024;

Outcome failed(Outcome::Status s, const std::string& path, int err) {
  Outcome o;
  o.status = s;
  o.path = path;
  o.err = err;
  return o;
}

// Writes the journal front to back through a buffer, hashing the body.
class Writer {
 public:
  explicit Writer(File& f) : f_(f) {}
  bool put(const std::vector<uint8_t>& b) {
    // The journal hash: version and flags, then the body.
    uint64_t at = pos_ + buf_.size();
    for (uint64_t k = at; k < at + b.size() && k < kBodyAt; ++k)
      if (k >= 8 && k < 16) body_.add(b.data() + (k - at), 1);
    size_t skip = at >= kBodyAt ? 0 : std::min<size_t>(b.size(), kBodyAt - at);
    body_.add(b.data() + skip, b.size() - skip);
    buf_.insert(buf_.end(), b.begin(), b.end());
    return buf_.size() < kRecordMax || flush();
  }
  // A range record, encoded in the buffer itself; after the head.
  bool put_range(uint32_t file, uint64_t off, const uint8_t* old_bytes, const uint8_t* new_bytes,
                 uint32_t n) {
    const size_t start = buf_.size();
    append_range(buf_, file, off, old_bytes, new_bytes, n);
    body_.add(buf_.data() + start, buf_.size() - start);
    return buf_.size() < kRecordMax || flush();
  }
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
  uint64_t body_hash() const { return body_.value(); }

 private:
  File& f_;
  uint64_t pos_ = 0;
  std::vector<uint8_t> buf_;
  Hash body_;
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

bool write_all(File& f, const std::vector<uint8_t>& b, uint64_t off) {
  ssize_t w = f.write_at(b.data(), b.size(), off);
  if (w == static_cast<ssize_t>(b.size())) return true;
  if (w >= 0) errno = EIO;
  return false;
}

// Writes every range's old bytes back and syncs each file. With check, a
// file that is not the one the journal was made for (another device and
// inode, another length) stops it before anything is written.
bool roll_back(FileSystem& fs, const Contents& c, bool check, std::string* path, int* err,
               bool* mismatch) {
  std::vector<std::unique_ptr<File>> files;
  for (const FileEntry& e : c.files) {
    *path = e.path;
    int oerr = 0;
    std::unique_ptr<File> f = fs.open_update(e.path, &oerr);
    FileId id;
    if (!f || f->identify(&id) != 0) {
      *err = f ? errno : oerr;
      *mismatch = check;
      return false;
    }
    if (check && (id != e.id || f->length() != static_cast<int64_t>(e.length))) {
      *err = 0;
      *mismatch = true;
      return false;
    }
    files.push_back(std::move(f));
  }
  for (const Range& r : c.ranges) {
    *path = c.files[r.file].path;
    if (!write_all(*files[r.file], r.old_bytes, r.off)) {
      *err = errno;
      return false;
    }
  }
  for (size_t k = 0; k < files.size(); ++k) {
    *path = c.files[k].path;
    if (files[k]->sync() != 0) {
      *err = errno;
      return false;
    }
  }
  return true;
}

bool read_whole(File& f, std::vector<uint8_t>* out) {
  int64_t len = f.length();
  if (len < 0) return false;
  out->resize(static_cast<size_t>(len));
  ssize_t got = f.read_at(out->data(), out->size(), 0);
  if (got < 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

// Removes the journal and puts its removal on disk.
bool remove_journal(FileSystem& fs, const std::string& path) {
  return fs.remove(path) == 0 && fs.sync_dir(dir_of(path)) == 0;
}

// Deletes or moves the files the run decided to take away (one already
// gone counts as done, moved where it was to go) and syncs their
// directories.
bool move_files(FileSystem& fs, const std::vector<Contents::Move>& moves, std::string* path,
                int* err) {
  std::set<std::string> dirs;
  bool ok = true;
  for (const Contents::Move& m : moves) {
    dirs.insert(dir_of(m.from));
    bool done;
    if (m.to.empty()) {
      done = fs.remove(m.from) == 0 || errno == ENOENT;
    } else {
      dirs.insert(dir_of(m.to));
      done = fs.rename(m.from, m.to) == 0 || (errno == ENOENT && fs.exists(m.to));
    }
    if (!done && ok) {
      *path = m.from;
      *err = errno;
      ok = false;
    }
  }
  for (const std::string& d : dirs)
    if (fs.sync_dir(d) != 0 && ok) {
      *path = d;
      *err = errno;
      ok = false;
    }
  return ok;
}

}  // namespace

bool hash_file(File& f, uint64_t length, uint64_t* out) {
  std::vector<uint8_t> buf(kRecordMax);
  Hash h;
  for (uint64_t off = 0; off < length;) {
    ssize_t got = f.read_at(buf.data(), std::min<uint64_t>(buf.size(), length - off), off);
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;  // shorter than it was a moment ago
      return false;
    }
    h.add(buf.data(), static_cast<size_t>(got));
    off += static_cast<uint64_t>(got);
  }
  *out = h.value();
  return true;
}

std::string dir_of(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return "";
  return s == 0 ? "/" : path.substr(0, s);
}

bool write_journal(File& f, const Contents& c, bool committed) {
  Writer w(f);
  bool ok = w.put(encode_head(c));
  for (const Range& r : c.ranges)
    ok = ok && w.put_range(r.file, r.off, r.old_bytes.data(), r.new_bytes.data(),
                           static_cast<uint32_t>(r.new_bytes.size()));
  ok = ok && w.put(encode_end(static_cast<uint32_t>(c.ranges.size()), w.body_hash())) && w.flush();
  uint64_t h = w.body_hash();
  return ok && write_all(f, encode_mark(kComplete, h), kCompleteAt) &&
         (!committed || write_all(f, encode_mark(kCommitted, h), kCommittedAt)) && f.sync() == 0;
}

namespace {

// The undo file: the journal as committed, marked as one, with the hash of
// each file's whole content after the run.
bool write_undo(File& jf, std::vector<PendingFileSystem::Changed*>& changed, File& undo) {
  std::vector<uint8_t> bytes;
  Contents c;
  if (!read_whole(jf, &bytes) || !read_body(bytes, &c)) return false;
  c.flags |= kFlagUndo;
  for (size_t i = 0; i < changed.size(); ++i)
    if (!hash_file(*changed[i]->real, c.files[i].length, &c.files[i].hash_after)) return false;
  return write_journal(undo, c, true);
}

std::string base_name(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

Outcome commit(PendingFileSystem& p, const std::string& journal_path, uint64_t size_limit,
               const Keep& keep) {
  FileSystem& fs = p.real();
  std::vector<PendingFileSystem::Changed*> changed = p.changed();
  if (changed.empty() && p.deletions().empty() && p.moves().empty()) {
    Outcome o;
    if (keep.undo) {
      // A journal of nothing: an undo that has nothing to do.
      Contents none;
      none.flags = kFlagUndo;
      if (!write_journal(*keep.undo, none, true) || fs.sync_dir(dir_of(keep.undo_path)) != 0)
        o.undo_err = errno;
    }
    return o;
  }

  Contents c;
  uint64_t journal_size = 0;
  for (PendingFileSystem::Changed* ch : changed) {
    FileEntry e;
    e.id = ch->id;
    e.path = fs.absolute(ch->path);
    int64_t len = ch->real->length();
    if (len < 0 || !hash_file(*ch->real, static_cast<uint64_t>(len), &e.hash_before))
      return failed(Outcome::kUnchanged, ch->path, errno);
    e.length = static_cast<uint64_t>(len);
    if (ch->bytes.end() > size_limit) return failed(Outcome::kUnchanged, ch->path, EFBIG);
    ch->bytes.for_each_range([&](uint64_t, const uint8_t*, size_t n) {
      journal_size += (n + kRecordMax - 1) / kRecordMax * 28 + 2 * n;
    });
    c.files.push_back(std::move(e));
  }
  // With an undo file, the orphans are kept in a hidden directory of their
  // own directory (the same file system, so a rename moves them).
  std::string keep_dir;
  if (keep.undo && !p.deletions().empty()) {
    std::string dir = dir_of(fs.absolute(p.deletions()[0]));
    for (int n = 1;; ++n) {
      keep_dir = dir + "/.keldoran-undo." + std::to_string(n);
      if (!fs.exists(keep_dir)) break;
    }
  }
  for (const std::string& d : p.deletions())
    c.moves.push_back({fs.absolute(d), keep_dir.empty() ? "" : keep_dir + "/" + base_name(d)});
  for (const Contents::Move& m : p.moves()) c.moves.push_back(m);
  std::vector<uint8_t> head = encode_head(c);
  journal_size += head.size() + 16;
  if (journal_size > size_limit) return failed(Outcome::kUnchanged, journal_path, EFBIG);

  // 1. The journal, then its complete mark. Until the mark is on disk no
  // file of the base is touched: a failure removes the journal and leaves
  // the base as it was.
  int err = 0;
  if (!keep_dir.empty() && fs.make_dir(keep_dir) != 0)
    return failed(Outcome::kUnchanged, keep_dir, errno);
  // A commit that leaves the base unchanged takes its empty hidden
  // directory away again, so that nothing of the run is left behind.
  auto unchanged = [&](const std::string& path, int e) {
    if (!keep_dir.empty()) fs.remove_dir(keep_dir);
    return failed(Outcome::kUnchanged, path, e);
  };
  std::unique_ptr<File> jf = fs.create_new(journal_path, &err);
  if (!jf) return unchanged(journal_path, err);
  auto abandon = [&](const std::string& path, int e) {
    jf.reset();
    fs.remove(journal_path);
    fs.sync_dir(dir_of(journal_path));
    return unchanged(path, e);
  };
  Writer w(*jf);
  bool ok = w.put(head);
  uint32_t ranges = 0;
  std::string bad_path = journal_path;
  for (uint32_t i = 0; i < changed.size() && ok; ++i) {
    Window old(*changed[i]->real);
    changed[i]->bytes.for_each_range([&](uint64_t off, const uint8_t* bytes, size_t n) {
      for (size_t k = 0; k < n && ok; k += kRecordMax) {
        size_t m = std::min(kRecordMax, n - k);
        // Past the end of the file the old bytes are those a write there
        // would leave in the gap: zeros.
        if (!old.cover(off + k, m)) {
          bad_path = changed[i]->path;
          ok = false;
          break;
        }
        ok = w.put_range(i, off + k, old.at(off + k), bytes + k, static_cast<uint32_t>(m));
        ++ranges;
      }
    });
  }
  if (ok) ok = w.put(encode_end(ranges, w.body_hash())) && w.flush();
  if (!ok || jf->sync() != 0) return abandon(bad_path, errno);
  uint64_t body_hash = w.body_hash();
  if (!write_all(*jf, encode_mark(kComplete, body_hash), kCompleteAt) || jf->sync() != 0 ||
      fs.sync_dir(dir_of(journal_path)) != 0)
    return abandon(journal_path, errno);

  // 2. The changes, in order of file and offset, each file synced; then
  // the committed mark. A failure here writes the old bytes back from the
  // journal on disk.
  std::string path;
  ok = true;
  for (PendingFileSystem::Changed* ch : changed) {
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
      if (ch->real->write_at(span.at(span.off()), len, span.off()) != static_cast<ssize_t>(len)) {
        ok = false;
        path = ch->path;
        err = errno ? errno : EIO;
      }
    };
    ch->bytes.for_each_range([&](uint64_t off, const uint8_t* bytes, size_t n) {
      if (!ok) return;
      if (open && !(off >= span.off() && off + n <= span.off() + kRecordMax)) flush();
      if (!open) {
        if (!span.cover(off, n)) {
          ok = false;
          path = ch->path;
          err = errno;
          return;
        }
        open = true;
        span_end = off;
      }
      std::memcpy(span.at(off), bytes, n);
      span_end = std::max(span_end, off + n);
    });
    flush();
    if (ok && ch->real->sync() != 0) {
      ok = false;
      path = ch->path;
      err = errno;
    }
    if (!ok) break;
  }
  if (ok &&
      (!write_all(*jf, encode_mark(kCommitted, body_hash), kCommittedAt) || jf->sync() != 0)) {
    ok = false;
    path = journal_path;
    err = errno;
  }
  if (!ok) {
    // The journal is read back as written; its committed mark may be half
    // there, which changes nothing of what it holds.
    std::vector<uint8_t> bytes;
    Contents back;
    std::string rpath;
    int rerr = 0;
    bool mismatch = false;
    if (read_whole(*jf, &bytes) && read_body(bytes, &back) &&
        roll_back(fs, back, false, &rpath, &rerr, &mismatch)) {
      jf.reset();
      if (remove_journal(fs, journal_path)) return unchanged(path, err);
    }
    return failed(Outcome::kPartly, path, err);
  }
  // 3. The undo file, once the repairs are all on disk; then the
  // deletions or moves, and the journal's removal.
  int undo_err = 0;
  if (keep.undo &&
      (!write_undo(*jf, changed, *keep.undo) || fs.sync_dir(dir_of(keep.undo_path)) != 0))
    undo_err = errno ? errno : EIO;
  jf.reset();
  if (!move_files(fs, c.moves, &path, &err)) return failed(Outcome::kUnfinished, path, err);
  if (fs.remove(journal_path) != 0) return failed(Outcome::kUnfinished, journal_path, errno);
  // Every change is on disk. Should the removal itself be lost in a crash,
  // the next run finds a committed journal and has nothing left to do.
  fs.sync_dir(dir_of(journal_path));
  Outcome o;
  o.status = Outcome::kCommitted;
  o.undo_err = undo_err;
  return o;
}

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
