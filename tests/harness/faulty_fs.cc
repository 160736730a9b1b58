/*
 * Passes file operations on to a wrapped file system and turns the calls a plan picks into
 * failures, short transfers, signals or a kill. Opening or creating a file gives a wrapper that
 * refers back to the file system, so the plan, the counters, the event log and the killed flag are
 * shared by all files and directories opened through it. A write goes through step(), the
 * counters, the kill check and the plan before the inner write. Once killed is set, writes, syncs,
 * renames, removals and creations stop at dead() and leave the wrapped files alone.
 */
#include "tests/harness/faulty_fs.h"

#include <signal.h>

#include <cerrno>

namespace keldoran::test {

namespace {

class FaultyFile final : public ForwardingFile {
 public:
  // name_ is taken from the member path_, since the parameter has been moved from by then; this
  // needs path_ to be declared before name_.
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> real, std::string path)
      : ForwardingFile(std::move(real)),
        fs_(fs),
        path_(std::move(path)),
        name_(FaultyFileSystem::name_of(path_)) {}

  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    long k = ++fs_.reads;
    ++fs_.reads_of[name_];
    // The count is raised before the hook runs, so a read the hook makes through the same file
    // system is number 2 and does not call the hook again.
    if (k == 1 && fs_.at_first_read) fs_.at_first_read();
    if (fs_.plan.signal_at_read == k) ::raise(fs_.plan.signal);
    if (fs_.plan.fail_reads_of.count(name_)) {
      ++fs_.failed;
      fs_.log("failed read " + path_ + " " + std::to_string(off));
      errno = EIO;
      return -1;
    }
    if (fs_.plan.short_reads_of.count(name_)) {
      // The whole read is made and only half of it reported: 10 bytes come back as 5, and 1 byte
      // as 0, which a caller sees as end of file.
      ssize_t got = inner().read_at(buf, n, off);
      return got > 0 ? got / 2 : got;
    }
    if (fs_.hits(k, fs_.plan.fail_read)) {
      ++fs_.failed;
      fs_.log("failed read " + path_ + " " + std::to_string(off));
      // A read of one byte cannot be halved to anything useful, so it fails with plan.err even
      // when short_read is set.
      if (fs_.plan.short_read && n > 1) return inner().read_at(buf, n / 2, off);
      errno = fs_.plan.err;
      return -1;
    }
    return inner().read_at(buf, n, off);
  }

  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    fs_.step("write " + path_);
    // Counted before the kill check, so writes refused after a kill still raise the counters;
    // sync() checks first and leaves refused syncs uncounted.
    long k = ++fs_.writes;
    ++fs_.writes_of[name_];
    if (fs_.plan.signal_at_write == k) ::raise(fs_.plan.signal);
    if (fs_.plan.kill_at_write == k && !fs_.plan.kill_after) kill();
    if (fs_.dead()) return -1;
    // Faults by name come before faults by call number, so a write that matches both fails once,
    // with EIO and not plan.err.
    if (fs_.plan.fail_writes_of.count(name_) && !fs_.failed_once.count(name_)) {
      if (fs_.plan.fail_writes_once) fs_.failed_once.insert(name_);
      ++fs_.failed;
      fs_.log("failed write " + path_ + " " + std::to_string(off) + " " + std::to_string(n));
      if (fs_.plan.short_write && n > 1) inner().write_at(buf, n / 2, off);
      errno = EIO;
      return -1;
    }
    if (fs_.hits(k, fs_.plan.fail_write)) {
      ++fs_.failed;
      fs_.log("failed write " + path_ + " " + std::to_string(off) + " " + std::to_string(n));
      if (fs_.plan.short_write && n > 1) inner().write_at(buf, n / 2, off);
      // Set after the partial write above, which could otherwise leave its own errno for the
      // caller.
      errno = fs_.plan.err;
      return -1;
    }
    ssize_t w = inner().write_at(buf, n, off);
    fs_.log("write " + path_ + " " + std::to_string(off) + " " + std::to_string(n));
    // The write has reached the file, so its real result is returned and only later calls see the
    // kill.
    if (fs_.plan.kill_at_write == k && fs_.plan.kill_after) kill();
    return w;
  }

  int sync() override {
    fs_.step("sync " + path_);
    if (fs_.dead()) return -1;
    long k = ++fs_.syncs;
    if (fs_.hits(k, fs_.plan.fail_sync)) {
      ++fs_.failed;
      fs_.log("failed sync " + path_);
      errno = fs_.plan.err;
      return -1;
    }
    fs_.log("sync " + path_);
    return inner().sync();
  }

  int lock(bool exclusive) override {
    fs_.log(std::string("lock ") + path_ + (exclusive ? " exclusive" : " shared"));
    return inner().lock(exclusive);
  }

 private:
  // Logged first because SIGKILL does not return. With a test's own kill, killed is set only after
  // it returns, so calls it makes through this file system are not yet refused.
  void kill() {
    fs_.log("kill");
    if (!fs_.kill) ::raise(SIGKILL);
    fs_.kill();
    fs_.killed = true;
  }

  // A reference, so a change to the plan takes effect on files already open; the file system must
  // outlive them.
  FaultyFileSystem& fs_;
  std::string path_;
  std::string name_;
};

}  // namespace

std::string FaultyFileSystem::name_of(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

bool FaultyFileSystem::dead() {
  if (!killed) return false;
  errno = EIO;
  return true;
}

std::unique_ptr<File> FaultyFileSystem::wrap(std::unique_ptr<File> f, const std::string& path) {
  // A failed open stays a null pointer, with err as the inner call left it.
  if (!f) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(f), path);
}

std::unique_ptr<File> FaultyFileSystem::open_update(const std::string& path, int* err) {
  step("open " + path);
  return wrap(inner().open_update(path, err), path);
}

bool FaultyFileSystem::list(const std::string& dir, std::vector<DirEntry>* entries) {
  ++lists;
  // Matched against the whole path as the caller gave it, unlike the other names in the plan,
  // which match the last component.
  if (plan.fail_list_of.count(dir)) {
    ++failed;
    log("failed list " + dir);
    errno = plan.list_errno;
    return false;
  }
  return inner().list(dir, entries);
}

bool FaultyFileSystem::refuses_removal(const std::string& path) {
  if (!plan.fail_remove_of.count(name_of(path))) return false;
  errno = plan.remove_errno;
  return true;
}

// Asking is neither counted nor logged, so it does not shift which removal fail_remove hits.
int FaultyFileSystem::check_remove(const std::string& path) {
  return refuses_removal(path) ? -1 : inner().check_remove(path);
}

namespace {

// A directory whose removals count and fail as the file system's do.
class FaultyDirectory final : public Directory {
 public:
  FaultyDirectory(FaultyFileSystem& fs, std::unique_ptr<Directory> inner, std::string dir)
      : fs_(fs), inner_(std::move(inner)), dir_(std::move(dir)) {}

  int stamp(const std::string& name, FileStamp* s) override { return inner_->stamp(name, s); }
  int check_remove(const std::string& name, FileStamp* s) override {
    return fs_.refuses_removal(name) ? -1 : inner_->check_remove(name, s);
  }
  int remove(const std::string& name) override {
    // Joins without doubling the slash: "d" and "d/" both give "d/B" for B, and an empty directory
    // gives "B".
    std::string path = dir_.empty() || dir_.back() == '/' ? dir_ + name : dir_ + "/" + name;
    return fs_.removal_fails(path) ? -1 : inner_->remove(name);
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<Directory> inner_;
  std::string dir_;
};

}  // namespace

std::unique_ptr<Directory> FaultyFileSystem::open_dir(const std::string& path, int* err) {
  std::unique_ptr<Directory> d = inner().open_dir(path, err);
  if (!d) return nullptr;
  return std::make_unique<FaultyDirectory>(*this, std::move(d), path);
}

std::unique_ptr<File> FaultyFileSystem::create_new(const std::string& path, int* err) {
  step("create " + path);
  if (dead()) {
    *err = EIO;
    return nullptr;
  }
  std::unique_ptr<File> f = inner().create_new(path, err);
  if (!f) return nullptr;
  log("create " + path);
  return std::make_unique<FaultyFile>(*this, std::move(f), path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  step("rename " + from);
  if (dead()) return -1;
  log("rename " + from + " " + to);
  return inner().rename(from, to);
}

int FaultyFileSystem::rename_new(const std::string& from, const std::string& to) {
  step("rename " + from);
  if (dead()) return -1;
  log("rename new " + from + " " + to);
  return inner().rename_new(from, to);
}

int FaultyFileSystem::sync_dir(const std::string& dir) {
  step("sync directory " + dir);
  if (dead()) return -1;
  // Shares its counter with the sync of a file: after one file sync, fail_sync = 2 hits this call.
  long k = ++syncs;
  if (hits(k, plan.fail_sync)) {
    ++failed;
    log("failed sync directory " + dir);
    errno = plan.err;
    return -1;
  }
  log("sync directory " + dir);
  return inner().sync_dir(dir);
}

std::unique_ptr<File> FaultyFileSystem::open_read(const std::string& path, int* err) {
  step("open " + path);
  return wrap(inner().open_read(path, err), path);
}

bool FaultyFileSystem::removal_fails(const std::string& path) {
  if (dead()) return true;
  // Counted before the check by name, so a removal refused by name still uses up a number.
  long k = ++removes;
  ++removes_of[name_of(path)];
  if (plan.fail_remove_of.count(name_of(path))) {
    ++failed;
    log("failed remove " + path);
    errno = plan.remove_errno;
    return true;
  }
  if (hits(k, plan.fail_remove)) {
    ++failed;
    log("failed remove " + path);
    errno = plan.err;
    return true;
  }
  // Logged before the caller makes the inner removal, so the event records an attempt that was let
  // through, not its result.
  log("remove " + path);
  return false;
}

int FaultyFileSystem::remove(const std::string& path) {
  step("remove " + path);
  return removal_fails(path) ? -1 : inner().remove(path);
}

}  // namespace keldoran::test
