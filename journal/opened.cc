/*
 * Both opens pass through note(), which stamps the open handle; restamp() and first_changed() open
 * the recorded paths afresh to compare.
 */
#include "journal/opened.h"

namespace keldoran::journal {

std::unique_ptr<File> OpenedFiles::note(std::unique_ptr<File> f, const std::string& path,
                                        int* err) {
  if (!f) return f;
  FileStamp s;
  if (f->stamp(&s) != 0) {
    *err = errno;
    return nullptr;
  }
  // The same file opened again, even by another path, keeps its first path and stamp.
  if (by_id_.emplace(s.id, opened_.size()).second) opened_.push_back({path, s});
  return f;
}

std::unique_ptr<File> OpenedFiles::open_update(const std::string& path, int* err) {
  return note(inner().open_update(path, err), path, err);
}

std::unique_ptr<File> OpenedFiles::open_read(const std::string& path, int* err) {
  return note(inner().open_read(path, err), path, err);
}

void OpenedFiles::restamp() {
  for (Opened& o : opened_) {
    int err = 0;
    // Through inner(), since note() could append to opened_ while this loop walks it.
    std::unique_ptr<File> f = inner().open_read(o.path, &err);
    FileStamp s;
    // A path now leading to another file keeps its old stamp, so first_changed() can still report
    // it.
    if (f && f->stamp(&s) == 0 && s.id == o.stamp.id) o.stamp = s;
  }
}

const FileStamp* OpenedFiles::stamp_of(const FileId& id) const {
  auto it = by_id_.find(id);
  // Points into opened_: good only until an open adds another file.
  return it == by_id_.end() ? nullptr : &opened_[it->second].stamp;
}

std::string first_changed(FileSystem& fs, const std::vector<OpenedFiles::Opened>& files) {
  for (const OpenedFiles::Opened& o : files) {
    int err = 0;
    std::unique_ptr<File> f = fs.open_read(o.path, &err);
    FileStamp now;
    if (!f || f->stamp(&now) != 0 || !(now == o.stamp)) return o.path;
  }
  return "";
}

}  // namespace keldoran::journal
