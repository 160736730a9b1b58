/*
 * Wraps each file opened for update so that the bytes it really writes reach the log under the
 * path it was opened by, and logs a removal once the inner call returns 0.
 */
#include "report/recording_fs.h"

namespace keldoran {

namespace {

class RecordingFile final : public ForwardingFile {
 public:
  RecordingFile(std::unique_ptr<File> inner, std::string path, FindingsLog& log)
      : ForwardingFile(std::move(inner)), path_(std::move(path)), log_(log) {}

  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    ssize_t w = inner().write_at(buf, n, off);
    // A short write logs what went out: 40 of 128 bytes taken logs 40, and zero or an error logs
    // nothing.
    if (w > 0) log_.wrote(path_, off, buf, static_cast<size_t>(w));
    return w;
  }

 private:
  std::string path_;
  // Held by reference, so the log must outlive every file opened here.
  FindingsLog& log_;
};

}  // namespace

std::unique_ptr<File> RecordingFileSystem::open_update(const std::string& path, int* err) {
  std::unique_ptr<File> f = inner().open_update(path, err);
  if (!f) return f;
  return std::make_unique<RecordingFile>(std::move(f), path, log_);
}

int RecordingFileSystem::remove(const std::string& path) {
  int rc = inner().remove(path);
  if (rc == 0) log_.removed(path);
  return rc;
}

}  // namespace keldoran
