// The orphaned enclosure files a fix run decided to take away, taken away
// at the end of its commit (journal/apply.h's move_files): each only while
// its name still leads to the file the run judged, the directory of a run
// of them opened once for all of them, so that a deletion costs the look
// at its name and the removal, not the path resolved and the permissions
// read again for each file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::journal {

class Orphans {
 public:
  explicit Orphans(FileSystem& fs) : fs_(fs) {}

  // Whether the name at path no longer leads to the file whose stamp the
  // run took when it judged it: another program took it away, made another
  // file there since or wrote into it. Nothing is to be taken away then
  // (what is there is kept). False when the name cannot be looked at: the
  // removal or the move then tells why.
  // *replaced tells the two apart: true where a file is still there under
  // the name (so what the run said it took away was not).
  bool gone_or_replaced(const std::string& path, const FileStamp& judged, bool* replaced);
  // Removes the file at path: 0, or -1 with errno set.
  int remove(const std::string& path);

 private:
  // The directory of path and the name in it; null with errno set when
  // the directory cannot be had.
  Directory* at(const std::string& path, std::string* name);

  FileSystem& fs_;
  bool open_ = false;
  std::string dir_path_;
  std::unique_ptr<Directory> dir_;
  int err_ = 0;
};

// The paths made absolute (FileSystem::absolute), the current directory
// asked for once for each directory they are in rather than once a path.
std::vector<std::string> absolute_paths(FileSystem& fs, const std::vector<std::string>& paths);

}  // namespace keldoran::journal
