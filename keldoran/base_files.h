// The data files of the base, as a run finds, opens and locks them before
// anything else: MSGHDR.BBS, MSG.BBS and USERLOG.BBS, in that order.
//
// Every file a run may write is locked, exclusive in fix mode and shared in
// report mode, without waiting: two bases may share one USERLOG.BBS (or one
// MSG.BBS) through NOXAPATH, and a fix run on each must not both write it.
// The user log is written only by the waiting-chain pass, which a fix run
// makes whenever Pass 2 finds crossing chains, asked for or not: it is
// found and locked here in every run, with the others, and the pass takes
// it from here. Not finding it or not opening it stops nothing at start-up:
// the pass says so when it runs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran {

struct Invocation;

struct BaseFile {
  explicit BaseFile(const char* n) : name(n) {}
  const char* name;            // "MSGHDR.BBS"
  std::string path;            // where it was found; "" when it was not
  std::unique_ptr<File> file;  // null when not found or not opened
  int open_err = 0;            // why it could not be opened
  FileId id;                   // of the open file
  bool locked = false;         // by this run (or held by it under another name)
};

struct BaseFiles {
  BaseFile header{"MSGHDR.BBS"};
  BaseFile text{"MSG.BBS"};
  BaseFile userlog{"USERLOG.BBS"};

  // The files opened and locked, in the order of their locks: what a
  // journal found at start-up may name, and nothing else.
  std::vector<const BaseFile*> locked() const;
};

// The journal's path: KELDORAN.JNL beside the header file.
std::string journal_beside(const std::string& header_path);

// Finds, opens and locks the base's files through fs, for update in fix
// mode and read-only in report mode. The header file is locked before
// MSG.BBS is looked for, and so on: a run that finds the base in use stops
// having opened nothing more. -1 when the run may go on; else the exit code
// to end it with, its line printed on inv.out (and a reason on inv.err).
int open_base_files(const Invocation& inv, FileSystem& fs, bool fixup, BaseFiles* files);

}  // namespace keldoran
