// Running the built program on a base in a scratch directory, and telling
// exactly which bytes of which files a run changed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/base_text/base_text.h"

namespace keldoran::test {

// A fresh directory, removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error
  int exit_code = -1;  // -1 when killed
  bool timed_out = false;
};

// Runs the binary in dir with no controlling terminal, args after the name,
// and NOXAPATH set to noxapath when set is true (removed otherwise).
RunResult run_binary(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args, bool set_noxapath,
                     const std::string& noxapath, int timeout_seconds = 120);

// Every file under a directory: relative path -> contents ("-> target" for
// a symbolic link, "<dir>" for a directory).
using Snapshot = std::map<std::string, std::string>;
Snapshot take_snapshot(const std::string& dir);

// One line per changed run of bytes, in record terms where the file is one
// of the data files; empty when nothing changed.
std::vector<std::string> describe_changes(const Snapshot& before, const Snapshot& after,
                                          const base_text::BaseFiles& layout);

// Removes the records whose header has HF_DELETED from every MSGHDR.BBS
// under dir, as the squeeze utility would.
void squeeze(const std::string& dir);

// Shows a carriage return as \r, a backslash as \\ and a byte from 0x80 up
// as \xHH, so that counters and dumped bytes read in a diff.
std::string visible(const std::string& s);

}  // namespace keldoran::test
