// The run driver: banner, options, finding and opening the two message base
// files, sizing, the working index, the passes in order, the summary and the
// exit code.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "linux/console.h"
#include "linux/file.h"
#include "model/index.h"

namespace keldoran {

// Exit codes.
constexpr int kExitClean = 0;
constexpr int kExitUsage = 1;      // unknown option; a data file not found or not opened
constexpr int kExitMemory = 3;     // a table of the working index could not be had
constexpr int kExitSize = 4;       // header file length unknown, or too many records
constexpr int kExitUnwritten = 8;  // a repair could not be written, or the base not all read
constexpr int kExitRepairs = 10;   // repairs made (fix mode) or described (report mode)

constexpr unsigned kMaxRecords = 65534;

struct Invocation {
  std::vector<std::string> args;  // after the program name
  std::string noxapath;
  FileSystem* fs = nullptr;  // the POSIX one when null
  FILE* out = stdout;
  FILE* err = stderr;    // the reason for a failed open, warnings
  bool terminal = true;  // progress counters to /dev/tty when it opens
  ZeroAlloc alloc = nullptr;
};

int run_keldoran(const Invocation& inv);

void print_usage(FILE* out);

}  // namespace keldoran
