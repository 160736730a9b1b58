// The run context: everything one check of one message base works on. The
// driver makes one, and every pass and primitive takes it by reference, so a
// test can check many bases in one process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "linux/console.h"
#include "linux/file.h"
#include "model/header.h"
#include "model/index.h"
#include "model/marks.h"
#include "model/stream.h"
#include "model/tdir_cache.h"

namespace keldoran {

class FindingsLog;
class HeldOutput;

struct Run {
  explicit Run(FileSystem& f, FILE* o, Console c) : fs(&f), out(o), console(std::move(c)) {}

  FileSystem* fs;
  FILE* out;           // the report
  FILE* err = stderr;  // reasons and warnings beside the report
  Console console;     // progress counters
  std::string noxapath;
  // The JSON log of findings and actions ("json="), or null.
  FindingsLog* log = nullptr;
  // "quiet": the report held back until something counts (report/held_output.h),
  // and no progress counter, not even the one on the report.
  HeldOutput* held = nullptr;
  bool quiet = false;
  // The stable name of the stage under way, for the log.
  const char* stage = "";

  // Switches.
  int fixup = 0;
  int debug = 0;
  int crossed_wflink = 0;  // 0 no waiting-chain pass, -1 asked for, 1 crossings found

  // Counters, held wide: a full base can need more than 32767 repairs, and
  // the summary must still count them all.
  int fixed = 0;
  int need_zorpa = 0;
  int keldoran = 0;
  int fixtopic = 0;
  // Repairs that fix mode could not write (an I/O error): never counted in
  // fixed, always reported, and they give the run its own exit code.
  int unwritten = 0;
  // What became of a fix run's changes at the end of the run (the values
  // of journal::Outcome::Status): 0 nothing to write, 1 committed, 2 not
  // written and the base unchanged, 3 partly written (journal kept), 4
  // written, with deletions or the journal's removal still to finish.
  int commit = 0;
  // Parts of the base that could not be read (an I/O error, a directory that
  // cannot be listed): the check is not complete; exit code 8 as well.
  int incomplete = 0;
  // Checks not made because the enclosure directory or the user log is
  // missing or cannot be opened or listed. The check is not complete, but a
  // run that found something ends as any such run; only one that would
  // otherwise say "No errors detected" ends as not complete.
  int unchecked = 0;
  // Pass 1 stopped before the end of the header file: the index lacks
  // records the file holds, and no later pass may judge the base by it.
  bool index_short = false;

  // The enclosure directory with its trailing "/"; empty when "files=" named none.
  std::string enclosed_dir;

  WorkingIndex idx;
  uint8_t msghdr[kHeaderSize] = {};  // the current header buffer of the scans

  TdirCache tdirs;  // the topic directory block and its caches (patch/tdir.cc)
  // Marks of the topic chain walks (topic/walk.cc): the walk under way, and
  // the loops already reported going forward and going back; and the steps
  // all walks have taken, what they cost.
  struct TopicWalks {
    WalkStamps on;
    Marks forward_loop, backward_loop;
    uint64_t steps = 0;
  } walks;

  Stream infile;   // MSGHDR.BBS
  Stream txtfile;  // MSG.BBS

  // What a pass hands on to the next one. Pass 4 follows the claims of
  // every header, or of those it could read: Pass 5 runs after it either
  // way, and judges only a whole set. Pass 6 could not list the enclosure
  // directory: Pass 7 clears no bit. The user log the waiting-chain pass
  // walks, found and opened before its heading; null when it was not.
  enum class Claims { kNotMade, kWhole, kCutShort };
  Claims reply_claims = Claims::kNotMade;
  bool enclosures_unlisted = false;
  // The user log comes from the start-up, which finds, opens and locks it
  // with the other files: path "" when it was not found, userlog null and
  // userlog_err the reason when it could not be opened.
  std::unique_ptr<File> userlog;
  std::string userlog_path;
  int userlog_err = 0;

  // Reads the current header's 16-bit field at offset x.
  uint16_t intel(int x) const { return get16(msghdr, x); }
  uint16_t find_msg(uint16_t i) { return idx.find_msg(i); }
};

// The reason a file could not be opened (the system's text for the errno
// value), the line after the report's own: "PATH: Permission denied".
void say_reason(FILE* err, const std::string& path, int errnum);

}  // namespace keldoran
