// Shared by the property tests: running a check in this process on a base
// in a directory, file times, and reading a report.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "linux/file.h"
#include "tests/gen/gen.h"

namespace keldoran::prop {

struct Outcome {
  int code = -1;
  std::string report;
};

// Runs the program on the files under dir, in this process, the report in
// memory.
Outcome run_in(const std::string& dir, const std::vector<std::string>& args);
// The same through a seam of the test's own (a fault plan over the files of
// a directory, seen through DirFileSystem).
Outcome run_on(FileSystem& fs, const std::vector<std::string>& args);

// Modification times (nanoseconds) of every entry under dir.
std::map<std::string, long long> mtimes(const std::string& dir);

// The finding lines of a report: what a pass found, with every number
// replaced by N, so that reports of different bases can be counted by kind.
std::vector<std::string> finding_kinds(const std::string& report);

// True when the report ends with the clean summary.
bool clean(const Outcome& o);

// The generator options of the n-th base of a suite: sizes and damage
// spread deterministically over the seed.
gen::Options options_for(uint64_t seed, double damage, unsigned max_records);

}  // namespace keldoran::prop
