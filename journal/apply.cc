#include "journal/apply.h"

#include <cerrno>
#include <memory>
#include <set>

#include "journal/take_away.h"

namespace keldoran::journal {

bool write_all(File& f, const std::vector<uint8_t>& b, uint64_t off) {
  ssize_t w = f.write_at(b.data(), b.size(), off);
  if (w == static_cast<ssize_t>(b.size())) return true;
  if (w >= 0) errno = EIO;
  return false;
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

bool move_files(FileSystem& fs, const std::vector<Contents::Move>& moves, std::string* path,
                int* err, const std::vector<FileStamp>& judged) {
  std::set<std::string> dirs;
  Orphans orphans(fs);
  bool ok = true;
  for (size_t i = 0; i < moves.size(); ++i) {
    const Contents::Move& m = moves[i];
    dirs.insert(dir_of(m.from));
    bool done;
    if (i < judged.size() && orphans.gone_or_replaced(m.from, judged[i])) {
      done = true;  // the orphan is not there: what is there now is kept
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
  for (const std::string& d : dirs)
    if (fs.sync_dir(d) != 0 && ok) {
      *path = d;
      *err = errno;
      ok = false;
    }
  return ok;
}

bool remove_journal(FileSystem& fs, const std::string& path) {
  return fs.remove(path) == 0 && fs.sync_dir(dir_of(path)) == 0;
}

std::string dir_of(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return "";
  return s == 0 ? "/" : path.substr(0, s);
}

}  // namespace keldoran::journal
