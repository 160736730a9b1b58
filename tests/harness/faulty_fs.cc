#include "tests/harness/faulty_fs.h"

#include <signal.h>

#include <cerrno>

namespace keldoran::test {

namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> real, std::string path)
      : fs_(fs), real_(std::move(real)), path_(std::move(path)) {}

  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    long k = ++fs_.reads;
    if (k == 1 && fs_.at_first_read) fs_.at_first_read();
    if (fs_.plan.signal_at_read == k) ::raise(fs_.plan.signal);
    if (fs_.hits(k, fs_.plan.fail_read)) {
      ++fs_.failed;
      fs_.log("failed read " + path_ + " " + std::to_string(off));
      if (fs_.plan.short_read && n > 1) return real_->read_at(buf, n / 2, off);
      errno = fs_.plan.err;
      return -1;
    }
    return real_->read_at(buf, n, off);
  }

  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    long k = ++fs_.writes;
    if (fs_.plan.signal_at_write == k) ::raise(fs_.plan.signal);
    if (fs_.plan.kill_at_write == k && !fs_.plan.kill_after) ::raise(SIGKILL);
    if (fs_.hits(k, fs_.plan.fail_write)) {
      ++fs_.failed;
      fs_.log("failed write " + path_ + " " + std::to_string(off) + " " + std::to_string(n));
      if (fs_.plan.short_write && n > 1) real_->write_at(buf, n / 2, off);
      errno = fs_.plan.err;
      return -1;
    }
    ssize_t w = real_->write_at(buf, n, off);
    fs_.log("write " + path_ + " " + std::to_string(off) + " " + std::to_string(n));
    if (fs_.plan.kill_at_write == k && fs_.plan.kill_after) ::raise(SIGKILL);
    return w;
  }

  int64_t length() override { return real_->length(); }

  int sync() override {
    long k = ++fs_.syncs;
    if (fs_.hits(k, fs_.plan.fail_sync)) {
      ++fs_.failed;
      fs_.log("failed sync " + path_);
      errno = fs_.plan.err;
      return -1;
    }
    fs_.log("sync " + path_);
    return real_->sync();
  }

  int identify(FileId* id) override { return real_->identify(id); }

  int lock(bool exclusive) override {
    fs_.log(std::string("lock ") + path_ + (exclusive ? " exclusive" : " shared"));
    return real_->lock(exclusive);
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<File> real_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> FaultyFileSystem::open_update(const std::string& path, int* err) {
  std::unique_ptr<File> f = real_.open_update(path, err);
  if (!f) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(f), path);
}

std::unique_ptr<File> FaultyFileSystem::create_new(const std::string& path, int* err) {
  std::unique_ptr<File> f = real_.create_new(path, err);
  if (!f) return nullptr;
  log("create " + path);
  return std::make_unique<FaultyFile>(*this, std::move(f), path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  log("rename " + from + " " + to);
  return real_.rename(from, to);
}

int FaultyFileSystem::sync_dir(const std::string& dir) {
  long k = ++syncs;
  if (hits(k, plan.fail_sync)) {
    ++failed;
    log("failed sync directory " + dir);
    errno = plan.err;
    return -1;
  }
  log("sync directory " + dir);
  return real_.sync_dir(dir);
}

std::unique_ptr<File> FaultyFileSystem::open_read(const std::string& path, int* err) {
  std::unique_ptr<File> f = real_.open_read(path, err);
  if (!f) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(f), path);
}

int FaultyFileSystem::remove(const std::string& path) {
  long k = ++removes;
  if (hits(k, plan.fail_remove)) {
    ++failed;
    log("failed remove " + path);
    errno = plan.err;
    return -1;
  }
  log("remove " + path);
  return real_.remove(path);
}

}  // namespace keldoran::test
