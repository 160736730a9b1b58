// The real file system seen from a directory: every relative path the
// checker names is taken under the root, as if the run had been started
// there, so an in-process run needs no change of the current directory.
// Absolute paths are taken as they are.
#pragma once

#include <string>

#include "linux/file.h"

namespace keldoran::test {

class DirFileSystem final : public FileSystem {
 public:
  explicit DirFileSystem(std::string root) : root_(std::move(root)) {}

  // The path the real file system is asked for.
  std::string at(const std::string& path) const;

  std::unique_ptr<File> open_update(const std::string& path, int* err) override {
    return real_.open_update(at(path), err);
  }
  std::unique_ptr<File> open_read(const std::string& path, int* err) override {
    return real_.open_read(at(path), err);
  }
  bool exists(const std::string& path) override { return real_.exists(at(path)); }
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override {
    return real_.list(at(dir), entries);
  }
  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override {
    return real_.open_dir(at(path), err);
  }
  bool is_regular(const std::string& path) override { return real_.is_regular(at(path)); }
  int remove(const std::string& path) override { return real_.remove(at(path)); }
  int check_remove(const std::string& path) override { return real_.check_remove(at(path)); }
  int check_create(const std::string& dir) override { return real_.check_create(at(dir)); }
  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    return real_.create_new(at(path), err);
  }
  int rename(const std::string& from, const std::string& to) override {
    return real_.rename(at(from), at(to));
  }
  int rename_new(const std::string& from, const std::string& to) override {
    return real_.rename_new(at(from), at(to));
  }
  int sync_dir(const std::string& dir) override { return real_.sync_dir(at(dir)); }
  int make_dir(const std::string& path) override { return real_.make_dir(at(path)); }
  int remove_dir(const std::string& path) override { return real_.remove_dir(at(path)); }
  std::string absolute(const std::string& path) override { return real_.absolute(at(path)); }
  int identify(const std::string& path, FileId* id) override {
    return real_.identify(at(path), id);
  }

 private:
  std::string root_;
  FileSystem& real_ = posix_file_system();
};

}  // namespace keldoran::test
