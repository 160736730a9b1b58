// Runs the whole check in this process, through a chosen platform seam: the
// in-memory file system, or a real directory seen through DirFileSystem
// (dir_fs.h), so that no test changes the current directory.
#pragma once

#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::test {

struct InProcessRun {
  int code;
  std::string report;
  std::string errors;  // what went to the error stream
};

InProcessRun run_in_process(FileSystem& fs, std::vector<std::string> args);

// On the files under the directory root, through the real file system.
InProcessRun run_in_dir(const std::string& root, std::vector<std::string> args);

}  // namespace keldoran::test
