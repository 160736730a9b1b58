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

// One commit under way: what it writes, and what failed.
struct Commit {
  PendingFileSystem& p;
  FileSystem& fs;
  const std::string& journal_path;
  const Keep& keep;
  std::vector<PendingFileSystem::Changed*> changed;
  Contents c;  // the files and the moves; the ranges stay in p
  std::vector<uint8_t> head;
  std::string keep_dir;  // with an undo file and orphans: where they go
  std::unique_ptr<File> jf;
  uint64_t body_hash = 0;
  // What failed.
  std::string path;
  int err = 0;

  bool fail(const std::string& at, int e) {
    path = at;
    err = e ? e : EIO;
    return false;
  }
  Outcome outcome(Outcome::Status s) const { return failed(s, path, err); }
};

// Check: what the journal is to hold, and whether it and every file fit
// under the size limit. On true, c, head and keep_dir are filled in;
// either way nothing has been written.
bool check(Commit& k, uint64_t size_limit) {
  uint64_t journal_size = 0;
  for (PendingFileSystem::Changed* ch : k.changed) {
    FileEntry e;
    e.id = ch->id;
    e.path = k.fs.absolute(ch->path);
    int64_t len = ch->real->length();
    if (len < 0 || !hash_file(*ch->real, static_cast<uint64_t>(len), &e.hash_before))
      return k.fail(ch->path, errno);
    e.length = static_cast<uint64_t>(len);
    if (ch->bytes.end() > size_limit) return k.fail(ch->path, EFBIG);
    ch->bytes.for_each_range([&](uint64_t, const uint8_t*, size_t n) {
      journal_size += (n + kRecordMax - 1) / kRecordMax * 28 + 2 * n;
    });
    k.c.files.push_back(std::move(e));
  }
  // With an undo file, the orphans are kept in a hidden directory of their
  // own directory (the same file system, so a rename moves them).
  const std::vector<std::string>& deletions = k.p.deletions();
  if (k.keep.undo && !deletions.empty()) {
    std::string dir = dir_of(k.fs.absolute(deletions[0]));
    for (int n = 1;; ++n) {
      k.keep_dir = dir + "/.keldoran-undo." + std::to_string(n);
      if (!k.fs.exists(k.keep_dir)) break;
    }
  }
  std::vector<std::string> from = absolute_paths(k.fs, deletions);
  for (size_t i = 0; i < deletions.size(); ++i)
    k.c.moves.push_back(
        {from[i], k.keep_dir.empty() ? "" : k.keep_dir + "/" + base_name(deletions[i])});
  for (const Contents::Move& m : k.p.moves()) k.c.moves.push_back(m);
  k.head = encode_head(k.c);
  journal_size += k.head.size() + 16;
  if (journal_size > size_limit) return k.fail(k.journal_path, EFBIG);
  return true;
}

// Journal: the hidden directory for kept files made, then the journal,
// every changed range with the bytes the file holds now, written and
// synced. On true, jf is the journal and body_hash its hash; on false no
// file of the base has been touched (the caller abandons what was made).
bool write_body(Commit& k) {
  if (!k.keep_dir.empty() && k.fs.make_dir(k.keep_dir) != 0) {
    k.fail(k.keep_dir, errno);
    k.keep_dir.clear();  // not made: nothing to take away again
    return false;
  }
  int err = 0;
  k.jf = k.fs.create_new(k.journal_path, &err);
  if (!k.jf) return k.fail(k.journal_path, err);
  Writer w(*k.jf);
  bool ok = w.put(k.head);
  uint32_t ranges = 0;
  std::string bad_path = k.journal_path;
  for (uint32_t i = 0; i < k.changed.size() && ok; ++i) {
    Window old(*k.changed[i]->real);
    k.changed[i]->bytes.for_each_range([&](uint64_t off, const uint8_t* bytes, size_t n) {
      for (size_t j = 0; j < n && ok; j += kRecordMax) {
        size_t m = std::min(kRecordMax, n - j);
        // Past the end of the file the old bytes are those a write there
        // would leave in the gap: zeros.
        if (!old.cover(off + j, m)) {
          bad_path = k.changed[i]->path;
          ok = false;
          break;
        }
        ok = w.put_range(i, off + j, old.at(off + j), bytes + j, static_cast<uint32_t>(m));
        ++ranges;
      }
    });
  }
  if (ok) ok = w.put(encode_end(ranges, w.body_hash())) && w.flush();
  if (!ok || k.jf->sync() != 0) return k.fail(bad_path, errno);
  k.body_hash = w.body_hash();
  return true;
}

// Mark complete: on true the mark and the journal's directory entry are on
// disk, and from here on the next run rolls the journal back; on false no
// file of the base has been touched.
bool mark_complete(Commit& k) {
  if (!write_all(*k.jf, encode_mark(kComplete, k.body_hash), kCompleteAt) || k.jf->sync() != 0 ||
      k.fs.sync_dir(dir_of(k.journal_path)) != 0)
    return k.fail(k.journal_path, errno);
  return true;
}

// Apply: the changes, in order of file and offset. On true every change
// is written and each file synced; on false some may be.
bool apply(Commit& k) {
  bool ok = true;
  for (PendingFileSystem::Changed* ch : k.changed) {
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
  if (!write_all(*k.jf, encode_mark(kCommitted, k.body_hash), kCommittedAt) || k.jf->sync() != 0)
    return k.fail(k.journal_path, errno);
  return true;
}

// After a failed apply or mark: the old bytes written back from the
// journal as it is on disk (a committed mark half there changes nothing of
// what it holds). On true the base is as it was before the run; on false
// the journal stays for the next run.
bool undo_apply(Commit& k) {
  std::vector<uint8_t> bytes;
  Contents back;
  std::string rpath;
  int rerr = 0;
  bool mismatch = false;
  return read_whole(*k.jf, &bytes) && read_body(bytes, &back) &&
         roll_back(k.fs, back, false, &rpath, &rerr, &mismatch);
}

// Takes away what a commit that leaves the base unchanged made: the journal
// (when remove_jnl) and the empty hidden directory, so that nothing of the
// run is left behind.
void abandon(Commit& k, bool remove_jnl) {
  k.jf.reset();
  if (remove_jnl) {
    k.fs.remove(k.journal_path);
    k.fs.sync_dir(dir_of(k.journal_path));
  }
  if (!k.keep_dir.empty()) k.fs.remove_dir(k.keep_dir);
}

}  // namespace

Outcome commit(PendingFileSystem& p, const std::string& journal_path, uint64_t size_limit,
               const Keep& keep) {
  Commit k{p, p.real(), journal_path, keep, p.changed(), {}, {}, {}, {}, 0, {}, 0};
  if (k.changed.empty() && p.deletions().empty() && p.moves().empty()) {
    Outcome o;
    if (keep.undo) {
      // A journal of nothing: an undo that has nothing to do.
      Contents none;
      none.flags = kFlagUndo;
      if (!write_journal(*keep.undo, none, true) || k.fs.sync_dir(dir_of(keep.undo_path)) != 0)
        o.undo_err = errno;
    }
    return o;
  }
  if (!check(k, size_limit)) return k.outcome(Outcome::kUnchanged);
  // Until the complete mark is on disk no file of the base is touched: a
  // failure removes the journal and leaves the base as it was.
  if (!write_body(k) || !mark_complete(k)) {
    abandon(k, k.jf != nullptr);
    return k.outcome(Outcome::kUnchanged);
  }
  // A failure from here writes the old bytes back from the journal.
  if (!apply(k) || !mark_committed(k)) {
    if (undo_apply(k)) {
      k.jf.reset();
      if (remove_journal(k.fs, journal_path)) {
        abandon(k, false);
        return k.outcome(Outcome::kUnchanged);
      }
    }
    return k.outcome(Outcome::kPartly);
  }
  // The undo file, once the repairs are all on disk; then the deletions or
  // moves, and the journal's removal.
  int undo_err = 0;
  if (keep.undo &&
      (!write_undo(*k.jf, k.changed, *keep.undo) || k.fs.sync_dir(dir_of(keep.undo_path)) != 0))
    undo_err = errno ? errno : EIO;
  k.jf.reset();
  if (!move_files(k.fs, k.c.moves, &k.path, &k.err, k.p.deleted_files()))
    return k.outcome(Outcome::kUnfinished);
  if (k.fs.remove(journal_path) != 0) {
    k.fail(journal_path, errno);
    return k.outcome(Outcome::kUnfinished);
  }
  // Every change is on disk. Should the removal itself be lost in a crash,
  // the next run finds a committed journal and has nothing left to do.
  k.fs.sync_dir(dir_of(journal_path));
  Outcome o;
  o.status = Outcome::kCommitted;
  o.undo_err = undo_err;
  return o;
}

}  // namespace keldoran::journal
