// Bases for the decorators of the platform seam: a file or file system that
// stands in front of another one (to hold writes back, to record them, to
// fail on a plan) and passes every call it does not change on to it.
//
// A decorator derives from ForwardingFileSystem (or ForwardingFile) and
// overrides only the calls it changes. A call added to File or FileSystem
// gets its forwarding here, once, and every decorator passes it on from then
// on. A decorator that changes what a file holds or which names a directory
// shows must look at each new call of that kind: the base passes it on
// unchanged, which for such a decorator can be the wrong answer.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linux/file.h"

namespace keldoran {

// A File that passes every call on to the file it owns.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    return inner_->read_at(buf, n, off);
  }
  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    return inner_->write_at(buf, n, off);
  }
  int64_t length() override { return inner_->length(); }
  int sync() override { return inner_->sync(); }
  int identify(FileId* id) override { return inner_->identify(id); }
  int stamp(FileStamp* s) override { return inner_->stamp(s); }
  int lock(bool exclusive) override { return inner_->lock(exclusive); }

 protected:
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
};

// A FileSystem that passes every call on to another one, which must outlive it.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<File> open_update(const std::string& path, int* err) override {
    return inner_.open_update(path, err);
  }
  std::unique_ptr<File> open_read(const std::string& path, int* err) override {
    return inner_.open_read(path, err);
  }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override {
    return inner_.list(dir, entries);
  }
  bool is_regular(const std::string& path) override { return inner_.is_regular(path); }
  int remove(const std::string& path) override { return inner_.remove(path); }
  int check_remove(const std::string& path) override { return inner_.check_remove(path); }
  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override {
    return inner_.open_dir(path, err);
  }
  int check_create(const std::string& dir) override { return inner_.check_create(dir); }
  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    return inner_.create_new(path, err);
  }
  int rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  int rename_new(const std::string& from, const std::string& to) override {
    return inner_.rename_new(from, to);
  }
  int sync_dir(const std::string& dir) override { return inner_.sync_dir(dir); }
  int make_dir(const std::string& path) override { return inner_.make_dir(path); }
  int remove_dir(const std::string& path) override { return inner_.remove_dir(path); }
  std::string absolute(const std::string& path) override { return inner_.absolute(path); }
  int identify(const std::string& path, FileId* id) override { return inner_.identify(path, id); }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace keldoran
