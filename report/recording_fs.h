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
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool list(const std::string& dir, std::vector<std::string>* names) override {
    return inner_.list(dir, names);
  }
  bool is_regular(const std::string& path) override { return inner_.is_regular(path); }
  int remove(const std::string& path) override;

 private:
  FileSystem& inner_;
  FindingsLog& log_;
};

}  // namespace keldoran
