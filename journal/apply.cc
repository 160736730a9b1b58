/*
 * Replays a journal's contents against the real files: old bytes written back, files moved or
 * deleted, and checks on whether the base still matches what the journal recorded. A Range names
 * its file by number, so the caller passes open files, and their names, in the journal's own
 * order. commit uses write_back and then remove_journal to roll back, and move_files once its
 * changes are on disk. Names pass through name_in on their way into a journal and through resolve
 * on their way out. Failures travel in errno, which is copied out before another call can
 * overwrite it.
 */
#include "journal/apply.h"

#include <cerrno>
#include <set>

#include "journal/codec.h"
#include "journal/take_away.h"

namespace keldoran::journal {

bool write_all(File& f, const std::vector<uint8_t>& b, uint64_t off) {
  ssize_t w = f.write_at(b.data(), b.size(), off);
  if (w == static_cast<ssize_t>(b.size())) return true;
  // A short write sets no errno, and callers such as write_back report whatever errno holds.
  if (w >= 0) errno = EIO;
  return false;
}

bool read_whole(File& f, std::vector<uint8_t>* out) {
  int64_t len = f.length();
  if (len < 0) return false;
  out->resize(static_cast<size_t>(len));
  if (out->empty()) return true;
  ssize_t got = f.read_at(out->data(), out->size(), 0);
  if (got < 0) return false;
  // Cut to what was read, so a file that shrank after length() leaves no padding zeros that look
  // like content.
  out->resize(static_cast<size_t>(got));
  return true;
}

bool write_back(const Contents& c, const std::vector<File*>& files,
                const std::vector<std::string>& names, std::string* path, int* err) {
  // Repeating this is harmless: the same bytes go to the same offsets. r.file indexes files and
  // names unchecked, so the caller must have matched their counts to the journal first.
  for (const Range& r : c.ranges) {
    if (!write_all(*files[r.file], r.old_bytes, r.off)) {
      *path = names[r.file];
      *err = errno;
      return false;
    }
  }
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k]->sync() != 0) {
      *path = names[k];
      *err = errno;
      return false;
    }
  }
  return true;
}

long ranges_old_or_new(const Contents& c, const std::vector<File*>& files) {
  std::vector<uint8_t> now;
  for (const Range& r : c.ranges) {
    now.assign(r.old_bytes.size(), 0);
    // Past the end the bytes are zeros, as the journal's old bytes there.
    if (files[r.file]->read_at(now.data(), now.size(), r.off) < 0) return -2;
    // Each range is judged alone, so a base with some ranges written and others not still passes.
    if (now != r.old_bytes && now != r.new_bytes) return r.file;
  }
  return -1;
}

bool move_files(FileSystem& fs, const std::vector<Contents::Move>& named,
                const std::string& journal_dir, std::string* path, int* err,
                const std::vector<FileStamp>& judged, std::vector<size_t>* replaced) {
  // An empty target means delete and must stay empty: resolve would turn it into the journal's
  // directory plus a slash.
  std::vector<Contents::Move> moves;
  for (const Contents::Move& m : named)
    moves.push_back({resolve(journal_dir, m.from), m.to.empty() ? "" : resolve(journal_dir, m.to)});
  std::set<std::string> dirs;
  Orphans orphans(fs);
  bool ok = true;
  for (size_t i = 0; i < moves.size(); ++i) {
    const Contents::Move& m = moves[i];
    // Noted even when the file turns out to be gone already, so a removal made by an interrupted
    // run is synced too.
    dirs.insert(dir_of(m.from));
    bool done, other = false;
    // judged pairs with moves by position, so the deletions must come first in the list, as
    // commit's check puts them; later moves have no stamp.
    if (i < judged.size() && orphans.gone_or_replaced(m.from, judged[i], &other)) {
      done = true;  // the orphan is not there: what is there now is kept
      if (other && replaced) replaced->push_back(i);
    } else if (m.to.empty()) {
      done = orphans.remove(m.from) == 0 || errno == ENOENT;
    } else {
      dirs.insert(dir_of(m.to));
      // Never over a file of the new name: one made there since the run
      // decided (the board taking a kept file's name again before an undo
      // puts it back) is kept, and the move fails naming it.
      done = fs.rename_new(m.from, m.to) == 0 || (errno == ENOENT && fs.exists(m.to));
    }
    if (!done && ok) {
      *path = errno == EEXIST ? m.to : m.from;
      *err = errno;
      ok = false;
    }
  }
  // The hidden directories an undo put kept files back from are empty now
  // (one that holds anything else stays as it is).
  for (const Contents::Move& m : moves) {
    std::string from_dir = dir_of(m.from);
    // For "/b/.keldoran-undo.1" the last slash is at 2, so the 15 characters from 3 are compared
    // with the prefix.
    size_t s = from_dir.rfind('/');
    if (!m.to.empty() && dirs.count(from_dir) &&
        from_dir.compare(s == std::string::npos ? 0 : s + 1, 15, ".keldoran-undo.") == 0 &&
        fs.remove_dir(from_dir) == 0)
      dirs.erase(from_dir);  // its removal is its parent's to sync
  }
  // sync_dir stands before the test of ok, so the remaining directories are synced even after a
  // failure.
  for (const std::string& d : dirs)
    if (fs.sync_dir(d) != 0 && ok) {
      *path = d;
      *err = errno;
      ok = false;
    }
  return ok;
}

bool hash_file(File& f, uint64_t length, uint64_t* out) {
  std::vector<uint8_t> buf(64 * 1024);
  Hash h;
  for (uint64_t off = 0; off < length;) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes; bytes appended beyond length
    // stay out of the hash.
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

long as_the_run_left(const Parsed& undo, const std::vector<File*>& files) {
  const Contents& c = undo.contents;
  if (undo.version != 1 && undo.after.size() != c.files.size()) return 0;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const FileEntry& e = c.files[i];
    FileStamp now;
    if (files[i]->stamp(&now) != 0 || now.id != e.before.id) return static_cast<long>(i);
    if (undo.version == 1) {
      uint64_t h = 0;
      if (now.size != e.before.size || !hash_file(*files[i], e.before.size, &h) ||
          h != e.hash_after)
        return static_cast<long>(i);
      continue;
    }
    // The change time also catches a file whose modification time was set back after a write.
    const FileStamp& then = undo.after[i];
    if (now.size != then.size || now.mtime_ns != then.mtime_ns || now.ctime_ns != then.ctime_ns)
      return static_cast<long>(i);
  }
  if (undo.version == 1) return -1;
  std::vector<uint8_t> now;
  for (const Range& r : c.ranges) {
    now.assign(r.new_bytes.size(), 0);
    // Unlike in ranges_old_or_new, a short read counts as a difference here, since the run's new
    // bytes must lie within the file.
    if (files[r.file]->read_at(now.data(), now.size(), r.off) != static_cast<ssize_t>(now.size()) ||
        now != r.new_bytes)
      return r.file;
  }
  return -1;
}

int remove_journal(FileSystem& fs, const std::string& path) {
  if (fs.remove(path) != 0) return 1;
  return fs.sync_dir(dir_of(path)) == 0 ? 0 : 2;
}

std::string name_in_dir(const std::string& journal_dir, const std::string& path) {
  // Dots are not worked out: ".." anywhere, even inside a name, gives "", and name_in then falls
  // back to the absolute path.
  if (path.empty() || path.find("..") != std::string::npos) return "";
  if (journal_dir.empty()) return path[0] != '/' ? path : "";
  // The closing slash keeps "/bbs2/x" from passing as a file under "/bbs".
  std::string prefix = journal_dir == "/" ? "/" : journal_dir + "/";
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
    return path.substr(prefix.size());
  return "";
}

std::string name_in(FileSystem& fs, const std::string& journal_dir, const std::string& path) {
  std::string n = name_in_dir(journal_dir, path);
  return n.empty() ? fs.absolute(path) : n;
}

std::string resolve(const std::string& journal_dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (journal_dir.empty()) return name;
  return journal_dir == "/" ? "/" + name : journal_dir + "/" + name;
}

std::string dir_of(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return "";
  return s == 0 ? "/" : path.substr(0, s);
}

}  // namespace keldoran::journal
