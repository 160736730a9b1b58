// Runs the whole check in this process on a base in a directory, through a
// chosen platform seam, with the current directory put back after.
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

InProcessRun run_in_process(const std::string& dir, FileSystem& fs, std::vector<std::string> args);

}  // namespace keldoran::test
