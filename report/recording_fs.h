// A file system that tells the JSON log of every write and removal it
// passes on, so that each action of the log lists the bytes it wrote.
#pragma once

#include "linux/file.h"
#include "report/findings_log.h"

namespace keldoran {

class RecordingFileSystem : public FileSystem {
 public:
  RecordingFileSystem(FileSystem& inner, FindingsLog& log) : inner_(inner), log_(log) {}

  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  // A file opened for reading takes no write.
  std::unique_ptr<File> open_read(const std::string& path, int* err) override {
    return inner_.open_read(path, err);
  }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool list(const std::string& dir, std::vector<std::string>* names) override {
    return inner_.list(dir, names);
  }
  bool is_regular(const std::string& path) override { return inner_.is_regular(path); }
  int remove(const std::string& path) override;
  int check_remove(const std::string& path) override { return inner_.check_remove(path); }
  int check_create(const std::string& dir) override { return inner_.check_create(dir); }
  // Files made and renamed are the run's own bookkeeping, not repairs of the
  // base: passed on unrecorded.
  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    return inner_.create_new(path, err);
  }
  int rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  int sync_dir(const std::string& dir) override { return inner_.sync_dir(dir); }
  int make_dir(const std::string& path) override { return inner_.make_dir(path); }
  int remove_dir(const std::string& path) override { return inner_.remove_dir(path); }
  std::string absolute(const std::string& path) override { return inner_.absolute(path); }

 private:
  FileSystem& inner_;
  FindingsLog& log_;
};

}  // namespace keldoran
