// keldoran-undo: takes a fix run back from the undo file it kept
// (keldoran undo=FILE fixup).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::undo {

// Runs the tool on its arguments (after the program name); the report on
// out. Returns the exit status.
int run(FileSystem& fs, const std::vector<std::string>& args, FILE* out);

}  // namespace keldoran::undo
