#include "tests/harness/mem_fs.h"

#include <cerrno>
#include <cstring>

namespace keldoran::test {

namespace {

class MemFile final : public File {
 public:
  MemFile(MemFileSystem& fs, std::string path, bool writable)
      : fs_(fs), path_(std::move(path)), d_(fs.files[path_]), writable_(writable) {}
  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    if (off >= d_.size()) return 0;
    size_t k = std::min<uint64_t>(n, d_.size() - off);
    std::memcpy(buf, d_.data() + off, k);
    return static_cast<ssize_t>(k);
  }
  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    if (!writable_) {
      errno = EBADF;
      return -1;
    }
    if (off > (1u << 26)) {
      errno = EFBIG;
      return -1;
    }
    if (off + n > d_.size()) d_.resize(off + n);
    std::memcpy(d_.data() + off, buf, n);
    return static_cast<ssize_t>(n);
  }
  int64_t length() override { return static_cast<int64_t>(d_.size()); }
  int sync() override { return 0; }
  int identify(FileId* id) override {
    // The map keeps each file's bytes in place while it exists.
    id->dev = 1;
    id->ino = reinterpret_cast<uintptr_t>(&d_);
    return 0;
  }
  int lock(bool exclusive) override {
    fs_.locks.push_back(path_ + (exclusive ? " exclusive" : " shared"));
    auto it = fs_.lock_errno.find(path_);
    if (it == fs_.lock_errno.end()) return 0;
    errno = it->second;
    return -1;
  }

 private:
  MemFileSystem& fs_;
  std::string path_;
  std::vector<uint8_t>& d_;
  bool writable_;
};

}  // namespace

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

bool MemFileSystem::exists(const std::string& path) {
  std::string p = norm(path);
  return files.count(p) || (dirs.count(p) && !p.empty());
}

bool MemFileSystem::list(const std::string& dir, std::vector<std::string>* names) {
  std::string d = norm(dir);
  if (!dirs.count(d)) return false;
  std::string prefix = d.empty() ? "" : d + "/";
  auto add = [&](const std::string& p) {
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return;
    std::string rest = p.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names->push_back(rest);
  };
  for (const auto& [p, data] : files) add(p);
  for (const std::string& p : dirs) add(p);
  return true;
}

int MemFileSystem::remove(const std::string& path) {
  std::string p = norm(path);
  if (files.erase(p)) return 0;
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
  return std::make_unique<MemFile>(*this, p, true);
}

int MemFileSystem::rename(const std::string& from, const std::string& to) {
  auto it = files.find(norm(from));
  if (it == files.end()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<uint8_t> bytes = std::move(it->second);
  files.erase(it);
  files[norm(to)] = std::move(bytes);
  return 0;
}

}  // namespace keldoran::test
