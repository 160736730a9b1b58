// keldoran-undo: takes a fix run back from the undo file it kept
// (keldoran undo=FILE fixup).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::undo {

// Runs the tool on its arguments (after the program name); the report on
// out. An undo file that names no header file is of the base found as the
// checker finds it, in the current directory or along noxapath (NOXAPATH).
// Returns the exit status.
int run(FileSystem& fs, const std::vector<std::string>& args, FILE* out,
        const std::string& noxapath = "");

}  // namespace keldoran::undo
