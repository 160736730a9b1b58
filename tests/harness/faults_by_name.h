// A FileSystem over the real one that can be told to fail chosen calls, for
// in-process runs of the whole check (run_keldoran) on a base written to a
// scratch directory. Paths are matched by their last component. (To fail
// the k-th call of a kind, whatever the file, see faulty_fs.h.)
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "linux/file.h"

namespace keldoran::test {

class FaultsByName final : public FileSystem {
 public:
  // remove() of these names fails with this errno (EACCES by default).
  std::set<std::string> fail_remove;
  int remove_errno = EACCES;
  // list() of a directory whose path is this fails with list_errno.
  std::set<std::string> fail_list;
  int list_errno = EACCES;
  // Writes to files of these names fail with EIO; so do reads of those in
  // fail_reads.
  std::set<std::string> fail_writes;
  std::set<std::string> fail_reads;
  // With this, a name in fail_writes fails its first write only.
  bool fail_writes_once = false;

  std::map<std::string, int> remove_calls;  // by name
  int list_calls = 0;

  std::unique_ptr<File> open_update(const std::string& path, int* err) override {
    return wrap(path, real_.open_update(path, err));
  }
  std::unique_ptr<File> open_read(const std::string& path, int* err) override {
    return wrap(path, real_.open_read(path, err));
  }
  bool exists(const std::string& path) override { return real_.exists(path); }
  bool list(const std::string& dir, std::vector<std::string>* names) override {
    ++list_calls;
    if (fail_list.count(dir)) {
      errno = list_errno;
      return false;
    }
    return real_.list(dir, names);
  }
  bool is_regular(const std::string& path) override { return real_.is_regular(path); }
  int remove(const std::string& path) override {
    std::string name = base(path);
    ++remove_calls[name];
    if (fail_remove.count(name)) {
      errno = remove_errno;
      return -1;
    }
    return real_.remove(path);
  }
  // A name whose removal is to fail is refused at once, as a directory
  // without write permission would refuse it.
  int check_remove(const std::string& path) override {
    if (fail_remove.count(base(path))) {
      errno = remove_errno;
      return -1;
    }
    return real_.check_remove(path);
  }
  int check_create(const std::string& dir) override { return real_.check_create(dir); }
  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    return real_.create_new(path, err);
  }
  int rename(const std::string& from, const std::string& to) override {
    return real_.rename(from, to);
  }
  int sync_dir(const std::string& dir) override { return real_.sync_dir(dir); }
  std::string absolute(const std::string& path) override { return real_.absolute(path); }

 private:
  std::unique_ptr<File> wrap(const std::string& path, std::unique_ptr<File> f) {
    if (f && (fail_writes.count(base(path)) || fail_reads.count(base(path))))
      return std::make_unique<Failing>(
          std::move(f), fail_reads.count(base(path)) > 0,
          fail_writes.count(base(path)) > 0 && !failed_once_.count(base(path)),
          fail_writes_once ? &failed_once_ : nullptr, base(path));
    return f;
  }

  class Failing final : public File {
   public:
    Failing(std::unique_ptr<File> f, bool reads, bool writes, std::set<std::string>* failed,
            std::string name)
        : f_(std::move(f)),
          reads_(reads),
          writes_(writes),
          failed_(failed),
          name_(std::move(name)) {}
    ssize_t read_at(void* buf, size_t n, uint64_t off) override {
      if (reads_) {
        errno = EIO;
        return -1;
      }
      return f_->read_at(buf, n, off);
    }
    ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
      if (writes_) {
        if (failed_) {
          failed_->insert(name_);
          writes_ = false;
        }
        errno = EIO;
        return -1;
      }
      return f_->write_at(buf, n, off);
    }
    int64_t length() override { return f_->length(); }
    int sync() override { return f_->sync(); }
    int identify(FileId* id) override { return f_->identify(id); }
    int lock(bool exclusive) override { return f_->lock(exclusive); }

   private:
    std::unique_ptr<File> f_;
    bool reads_, writes_;
    std::set<std::string>* failed_;  // names whose one failing write was made
    std::string name_;
  };

  static std::string base(const std::string& p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
  }

  FileSystem& real_ = posix_file_system();
  std::set<std::string> failed_once_;
};

}  // namespace keldoran::test
