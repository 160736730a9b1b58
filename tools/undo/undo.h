// keldoran-undo: takes a fix run back from the undo file it kept
// (keldoran undo=FILE fixup).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::undo {

// The exit status.
constexpr int kUndone = 0;              // undone, or nothing to undo
constexpr int kRefused = 1;             // nothing changed (the line says why)
constexpr int kExitBadCommandLine = 2;  // an unknown option, no file or two
constexpr int kUnwritten = 8;           // rolled back, or its journal kept

// Runs the tool on its arguments (after the program name): the report, the
// usage and the version on out, a bad command line and the reason for a
// lock that cannot be had on err. An undo file that names no header file
// is of the base found as the checker finds it, in the current directory
// or along noxapath (NOXAPATH). Returns the exit status.
int run(FileSystem& fs, const std::vector<std::string>& args, FILE* out, FILE* err,
        const std::string& noxapath = "");

}  // namespace keldoran::undo
