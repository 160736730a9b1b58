// keldoran-mkbase DESCRIPTION DIR: writes the base a description tells of
// into DIR, the same way the end-to-end cases build theirs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace keldoran::mkbase {

// Runs the tool on its arguments (after the program name): the usage and
// the version on out, every failure on err. Returns the exit status: 0
// written, 1 not written (the description, DIR or a file), 2 a bad
// command line.
int run(const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace keldoran::mkbase
