// A file system that tells the JSON log of every write and removal it
// passes on, so that each action of the log lists the bytes it wrote.
#pragma once

#include "linux/forwarding_fs.h"
#include "report/findings_log.h"

namespace keldoran {

// Files made and renamed are the run's own bookkeeping, not repairs of the
// base: they pass on unrecorded, as every call but these two does.
class RecordingFileSystem : public ForwardingFileSystem {
 public:
  RecordingFileSystem(FileSystem& inner, FindingsLog& log)
      : ForwardingFileSystem(inner), log_(log) {}

  // A file opened for update records its writes; one opened for reading
  // takes no write.
  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  int remove(const std::string& path) override;

 private:
  FindingsLog& log_;
};

}  // namespace keldoran
