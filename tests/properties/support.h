// Shared by the property tests: running a check in this process on a base
// in a directory, file times, and reading a report.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "linux/file.h"
#include "tests/gen/gen.h"
#include "tests/harness/mem_fs.h"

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

// The run's exit code, its report dropped (a run made many times over).
int run_quietly(FileSystem& fs, const std::vector<std::string>& args);

// A damaged base in memory: the header file, the text file, the user log
// and the enclosure directory with 15% of messages carrying a file.
test::MemFileSystem base_in_memory(uint64_t seed, unsigned records, double damage);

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

// What a property finds wrong with the base that options make; "" when
// nothing.
using PropertyFault = std::function<std::string(const gen::Options&)>;

// From options whose base fault() finds wrong, the smallest found that it
// still finds wrong: fewer records, less damage, fewer kinds of fault, each
// step taken only when the fault stays. The seed is kept, so that genbase
// writes the base again from the options.
// At most `tries` bases are made and checked.
gen::Options shrink_failure(gen::Options o, const PropertyFault& fault, int tries = 300);

// For a failed test: the fault, the command that writes the base again,
// and the base's description when it is small enough to read.
std::string failure_report(const gen::Options& o, const std::string& fault);

// Shrinks a failure that fault() found on o and reports it; "" when fault()
// finds nothing on o.
std::string shrunk_failure(const gen::Options& o, const PropertyFault& fault);

}  // namespace keldoran::prop
