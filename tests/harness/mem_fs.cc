/*
 * Serves file calls from maps: bytes by normalized path, plus a number for each name that stands
 * for its inode. An open file keeps both its name and its number and looks its bytes up again at
 * use, so it follows renames made through the file system. In crash mode, writes, renames and
 * syncs pass crash_point() before they change anything, and syncs copy bytes or names into a
 * second set of maps. crash() then rebuilds the live maps from that set.
 */
#include "tests/harness/mem_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace keldoran::test {

namespace {

// An open file owns no bytes of its own while it has a name; it refers to the file system, which
// must outlive it.
class MemFile final : public File {
 public:
  // The argument path is moved from, so the number is looked up by the member path_, which is
  // declared, and so initialized, before ino_.
  MemFile(MemFileSystem& fs, std::string path, bool writable)
      : fs_(fs), path_(std::move(path)), ino_(fs.inode(path_)), writable_(writable) {
    if (auto it = fs.reads_on.find(path_); it != fs.reads_on.end()) more_ = it->second;
  }
  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    // At or past the end a read gives 0, or zeros while more_ lasts: with 10 bytes and more_ 4, a
    // read of 8 at offset 12 returns 2 zeros. A read that starts inside the bytes stops at their
    // end, so a caller meets the extra zeros on its next read.
    if (off >= d().size()) {
      uint64_t left = d().size() + more_ > off ? d().size() + more_ - off : 0;
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, left));
      std::memset(buf, 0, k);
      return static_cast<ssize_t>(k);
    }
    size_t k = std::min<uint64_t>(n, d().size() - off);
    std::memcpy(buf, d().data() + off, k);
    return static_cast<ssize_t>(k);
  }
  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    if (!writable_) {
      errno = EBADF;
      return -1;
    }
    // The resize below would allocate the whole gap up to a far offset; a start past 64 MiB is
    // refused before that.
    if (off > (1u << 26)) {
      errno = EFBIG;
      return -1;
    }
    // Comes before the change, so a write that throws here leaves the bytes as they were.
    fs_.crash_point();
    // d() has to run before touch(): it brings path_ up to date after a rename, and the change is
    // counted under the number path_ leads to.
    std::vector<uint8_t>& d = this->d();
    fs_.touch(path_);
    // A gap is filled with zeros: 4 bytes written at offset 10 of a 6-byte file make it 14 long,
    // with 6 to 9 zero.
    if (off + n > d.size()) d.resize(off + n);
    std::memcpy(d.data() + off, buf, n);
    return static_cast<ssize_t>(n);
  }
  int64_t length() override { return static_cast<int64_t>(d().size()); }
  int sync() override {
    fs_.crash_point();
    // Called for its effect on path_, so that synced() finds the file under its present name.
    d();
    fs_.synced(path_);
    return 0;
  }
  int identify(FileId* id) override {
    id->dev = 1;
    id->ino = static_cast<uint64_t>(ino_);
    return 0;
  }
  int stamp(FileStamp* s) override {
    identify(&s->id);
    // d() also renews path_ here, which the change count on the next line relies on.
    s->size = d().size();
    s->mtime_ns = s->ctime_ns = fs_.changes(path_);
    return 0;
  }
  int lock(bool exclusive) override {
    // Logged before the outcome is known, so a refused lock appears in the log too.
    fs_.locks.push_back(path_ + (exclusive ? " exclusive" : " shared"));
    auto it = fs_.lock_errno.find(path_);
    if (it == fs_.lock_errno.end()) return 0;
    errno = it->second;
    return -1;
  }

 private:
  // The file's bytes under whatever name it has now: a rename moves them to
  // another entry of the map, and the open file follows them.
  std::vector<uint8_t>& d() {
    auto it = fs_.files.find(path_);
    // The name alone is not enough: after another file is renamed over this one, path_ leads to
    // that file's bytes, and the number tells them apart.
    if (it != fs_.files.end() && fs_.inode(path_) == ino_) return it->second;
    std::string now = fs_.path_of(ino_);
    if (now.empty()) return gone_;
    path_ = now;
    return fs_.files[now];
  }

  MemFileSystem& fs_;
  std::string path_;
  long ino_;
  std::vector<uint8_t> gone_;  // the bytes once the file has no name left
  bool writable_;
  uint64_t more_ = 0;
};

}  // namespace

// Leading slashes go as well, so "/a" becomes "a", and "." or "./" becomes "", the current
// directory. One leading "./" is taken off; ".." and a "." further in stay as they are.
std::string MemFileSystem::norm(const std::string& p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.rfind("./", 0) == 0) out = out.substr(2);
  if (out == ".") out.clear();
  return out;
}

// Sets *err on failure and leaves it alone on success.
std::unique_ptr<File> MemFileSystem::open(const std::string& path, bool update, int* err) {
  std::string p = norm(path);
  auto it = files.find(p);
  if (it == files.end()) {
    *err = dirs.count(p) ? EISDIR : ENOENT;
    return nullptr;
  }
  if (update && read_only.count(p)) {
    *err = EACCES;
    return nullptr;
  }
  return std::make_unique<MemFile>(*this, p, update);
}

std::unique_ptr<File> MemFileSystem::open_update(const std::string& path, int* err) {
  return open(path, true, err);
}

std::unique_ptr<File> MemFileSystem::open_read(const std::string& path, int* err) {
  return open(path, false, err);
}

// The current directory, "", does not count as existing here, though list() and open_dir() accept
// it.
bool MemFileSystem::exists(const std::string& path) {
  std::string p = norm(path);
  return files.count(p) || (dirs.count(p) && !p.empty());
}

// Appends to entries without clearing it, files first and then directories.
bool MemFileSystem::list(const std::string& dir, std::vector<DirEntry>* entries) {
  std::string d = norm(dir);
  if (!dirs.count(d)) return false;
  std::string prefix = d.empty() ? "" : d + "/";
  const bool typed = !untyped.count(d);
  auto add = [&](const std::string& p, EntryType type) {
    // Keeps direct children: for "a", the path "a/b" gives "b", while "a/b/c" still has a slash
    // after the prefix and is left out. The length test also drops the directory itself.
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return;
    std::string rest = p.substr(prefix.size());
    if (rest.find('/') == std::string::npos)
      entries->push_back({rest, typed ? type : EntryType::kUnknown});
  };
  for (const auto& [p, data] : files) add(p, EntryType::kRegular);
  for (const std::string& p : dirs) add(p, EntryType::kDirectory);
  return true;
}

namespace {

// Holds the directory by name and passes the work on to the file system, so it sees later changes
// to the maps.
class MemDirectory final : public Directory {
 public:
  MemDirectory(MemFileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}

  int stamp(const std::string& name, FileStamp* s) override {
    std::string p = at(name);
    // Tested first because both inode() and files[p] would add an entry for a name that is not
    // there.
    if (!fs_.files.count(p)) {
      errno = fs_.dirs.count(p) ? EISDIR : ENOENT;
      return -1;
    }
    s->id = {1, static_cast<uint64_t>(fs_.inode(p))};
    s->size = fs_.files[p].size();
    s->mtime_ns = s->ctime_ns = fs_.changes(p);
    return 0;
  }
  int check_remove(const std::string& name, FileStamp* s) override {
    return fs_.check_remove(at(name)) == 0 ? stamp(name, s) : -1;
  }
  int remove(const std::string& name) override { return fs_.remove(at(name)); }

 private:
  std::string at(const std::string& name) const { return dir_.empty() ? name : dir_ + "/" + name; }

  MemFileSystem& fs_;
  std::string dir_;
};

}  // namespace

std::unique_ptr<Directory> MemFileSystem::open_dir(const std::string& path, int* err) {
  std::string d = norm(path);
  if (!dirs.count(d)) {
    *err = files.count(d) ? ENOTDIR : ENOENT;
    return nullptr;
  }
  return std::make_unique<MemDirectory>(*this, d);
}

// Not a crash point. In crash mode the removed name stays on stable storage until sync_dir() runs
// on its directory, and a crash before that brings the file back.
int MemFileSystem::remove(const std::string& path) {
  std::string p = norm(path);
  if (files.erase(p)) {
    ino_.erase(p);
    return 0;
  }
  errno = dirs.count(p) ? EISDIR : ENOENT;
  return -1;
}

int MemFileSystem::check_remove(const std::string& path) {
  std::string p = norm(path);
  if (files.count(p)) return 0;
  errno = dirs.count(p) ? EISDIR : ENOENT;
  return -1;
}

int MemFileSystem::check_create(const std::string& dir) {
  if (dirs.count(norm(dir))) return 0;
  errno = files.count(norm(dir)) ? ENOTDIR : ENOENT;
  return -1;
}

std::unique_ptr<File> MemFileSystem::create_new(const std::string& path, int* err) {
  std::string p = norm(path);
  size_t s = p.rfind('/');
  std::string dir = s == std::string::npos ? "" : p.substr(0, s);
  if (files.count(p) || dirs.count(p)) {
    *err = EEXIST;
    return nullptr;
  }
  if (!dirs.count(dir)) {
    *err = ENOENT;
    return nullptr;
  }
  // A fresh number, even if the name had one before, so the new file shares no change count or
  // open handle with an earlier one.
  ino_[p] = next_ino_++;
  files[p];
  return std::make_unique<MemFile>(*this, p, true);
}

int MemFileSystem::rename(const std::string& from, const std::string& to) {
  auto it = files.find(norm(from));
  if (it == files.end()) {
    errno = ENOENT;
    return -1;
  }
  // Must precede the erase: a rename that throws leaves both names untouched.
  crash_point();
  std::vector<uint8_t> bytes = std::move(it->second);
  files.erase(it);
  files[norm(to)] = std::move(bytes);
  // Read before the old name leaves ino_, or inode() would hand out a new number. Giving it to the
  // target also replaces the number of a file overwritten there, so handles open on that file no
  // longer find a name.
  long ino = inode(norm(from));
  ino_.erase(norm(from));
  ino_[norm(to)] = ino;
  return 0;
}

int MemFileSystem::rename_new(const std::string& from, const std::string& to) {
  if (!files.count(norm(from))) {
    errno = ENOENT;
    return -1;
  }
  if (files.count(norm(to)) || dirs.count(norm(to))) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

namespace {

std::string dir_part(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? "" : p.substr(0, s);
}

}  // namespace

int MemFileSystem::make_dir(const std::string& path) {
  std::string p = norm(path);
  if (files.count(p) || dirs.count(p)) {
    errno = EEXIST;
    return -1;
  }
  if (!dirs.count(dir_part(p))) {
    errno = ENOENT;
    return -1;
  }
  dirs.insert(p);
  return 0;
}

int MemFileSystem::remove_dir(const std::string& path) {
  std::string p = norm(path);
  if (!dirs.count(p) || p.empty()) {
    errno = files.count(p) ? ENOTDIR : ENOENT;
    return -1;
  }
  for (const auto& [name, bytes] : files)
    if (dir_part(name) == p) {
      errno = ENOTEMPTY;
      return -1;
    }
  for (const std::string& d : dirs)
    if (d != p && dir_part(d) == p) {
      errno = ENOTEMPTY;
      return -1;
    }
  dirs.erase(p);
  return 0;
}

// Makes stable storage agree with the live names directly in dir. Old ones are dropped first, or a
// removed name would return after a crash. After "a/t" is renamed to "a/b", syncing "a" drops the
// first and records the second; a rename between directories needs both synced.
int MemFileSystem::sync_dir(const std::string& dir) {
  crash_point();
  if (!crash_mode_) return 0;
  std::string d = norm(dir);
  for (auto it = disk_names_.begin(); it != disk_names_.end();)
    it = dir_part(it->first) == d ? disk_names_.erase(it) : std::next(it);
  for (const auto& [p, ino] : ino_)
    if (dir_part(p) == d) disk_names_[p] = ino;
  return 0;
}

// Takes all present files as already on stable storage, names and bytes alike.
void MemFileSystem::start_crash_mode(long crash_at) {
  crash_mode_ = true;
  crash_at_ = crash_at;
  crash_ops = 0;
  disk_names_.clear();
  disk_data_.clear();
  for (const auto& [p, bytes] : files) {
    long ino = inode(p);
    disk_names_[p] = ino;
    disk_data_[ino] = bytes;
  }
}

void MemFileSystem::touch(const std::string& path) { ++changes_[inode(norm(path))]; }

// Counts start at 0 and stay after a file is removed; numbers are not reused, so no later file
// inherits one.
long MemFileSystem::changes(const std::string& path) { return changes_[inode(norm(path))]; }

int MemFileSystem::identify(const std::string& path, FileId* id) {
  std::string p = norm(path);
  if (files.count(p)) {
    *id = {1, static_cast<uint64_t>(inode(p))};
    return 0;
  }
  if (dirs.count(p)) {
    // Directories numbered apart from files, by name.
    *id = {2, std::hash<std::string>{}(p)};
    return 0;
  }
  errno = ENOENT;
  return -1;
}

std::string MemFileSystem::path_of(long ino) const {
  // A name may still have a number after its entry was erased from files directly, hence the
  // second test.
  for (const auto& [p, i] : ino_)
    if (i == ino && files.count(p)) return p;
  return "";
}

// Gives a number at first sight, which covers files put straight into the map. The path must
// already be normalized.
long MemFileSystem::inode(const std::string& path) {
  auto [it, added] = ino_.try_emplace(path, next_ino_);
  if (added) ++next_ino_;
  return it->second;
}

void MemFileSystem::crash_point() {
  if (!crash_mode_) return;
  // With crash_at 3, two operations are made and the third throws. The count starts at 1, so 0
  // never matches.
  if (++crash_ops == crash_at_) throw Crash{};
}

void MemFileSystem::synced(const std::string& path) {
  if (!crash_mode_) return;
  auto it = ino_.find(path);
  if (it != ino_.end()) disk_data_[it->second] = files[path];
}

// A file whose name was synced but whose bytes never were comes back empty; one whose bytes were
// synced but whose name was not is gone. Directories are not rolled back, and crash mode ends
// here.
void MemFileSystem::crash() {
  files.clear();
  for (const auto& [p, ino] : disk_names_) files[p] = disk_data_[ino];
  ino_ = disk_names_;
  crash_mode_ = false;
}

}  // namespace keldoran::test
