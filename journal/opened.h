// The files a run opened, each with its stamp as it was opened (before
// the run read a byte of it), so that the run can tell, before it writes
// and at its end, whether another program has changed one since. Board
// software does not take the checker's lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linux/forwarding_fs.h"

namespace keldoran::journal {

class OpenedFiles final : public ForwardingFileSystem {
 public:
  struct Opened {
    std::string path;  // as first opened
    FileStamp stamp;
  };

  using ForwardingFileSystem::ForwardingFileSystem;

  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  std::unique_ptr<File> open_read(const std::string& path, int* err) override;

  // In the order first opened.
  const std::vector<Opened>& opened() const { return opened_; }
  // Every file's stamp taken again: after a journal left by an interrupted
  // run is dealt with, which writes to files the run has opened but not
  // yet read.
  void restamp();
  // The stamp a file had when it was first opened; null when it never was.
  const FileStamp* stamp_of(const FileId& id) const;

 private:
  std::unique_ptr<File> note(std::unique_ptr<File> f, const std::string& path, int* err);
  std::vector<Opened> opened_;
  std::map<FileId, size_t> by_id_;
};

// The first of the files whose stamp now, under the name it was opened by,
// is not the one it had when opened (another file under that name, another
// length, a write since, or gone): its path, "" when none is.
std::string first_changed(FileSystem& fs, const std::vector<OpenedFiles::Opened>& files);

}  // namespace keldoran::journal
