// The run context: everything one check of one message base works on. The
// driver makes one, and every pass and primitive takes it by reference, so a
// test can check many bases in one process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "journal/outcome.h"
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

// The fields keep the names the message base's own tools use for them.
struct Run {
  explicit Run(FileSystem& f, FILE* o, Console c) : fs(&f), out(o), console(std::move(c)) {}

  // Where the run opens its files and says what it finds, set up by the driver.
  FileSystem* fs;              // every file is opened through it (a fix run's holds the changes)
  FILE* out;                   // the report
  FILE* err = stderr;          // reasons and warnings beside the report
  Console console;             // the progress counters
  FindingsLog* log = nullptr;  // the JSON log of findings and actions ("json="), or null
  HeldOutput* held = nullptr;  // "quiet": the report held back until something counts
  const char* stage = "";      // the stable name of the stage under way, for the log

  // Switches, fixed at the start from the command line and the environment.
  int fixup = 0;             // "fixup": repairs are made; 0 reports what would be made
  int debug = 0;             // "debug": every step of the walks and look-ups traced
  bool quiet = false;        // "quiet": the report held, and no progress counter at all
  std::string noxapath;      // NOXAPATH, the directories searched for the data files
  std::string enclosed_dir;  // "files=": the enclosure directory with its "/"; "" none
  int crossed_wflink = 0;    // the waiting-chain pass: 0 not run, -1 asked for ("userlog"),
                             // 1 Pass 2 found chains that cross (run either way)

  // Counters, held wide: a full base can need more than 32767 repairs, and
  // the summary must still count them all.
  int fixed = 0;       // repairs: made (fix mode, counted up) or that would be (report, down)
  int need_zorpa = 0;  // findings that call for the ZORPA squeeze (messages marked deleted)
  int keldoran = 0;    // findings that call for another run of KELDORAN
  int fixtopic = 0;    // findings that call for topics moved by hand (a directory full)
  int unwritten = 0;   // repairs fix mode could not write (an I/O error): never in fixed,
                       // always reported, and the run's own exit code
  int incomplete = 0;  // parts of the base not read or listed: not complete, exit code 8
  int unchecked = 0;   // checks not made for want of the enclosure directory or the user
                       // log: not complete only where nothing else was found
  // What became of a fix run's changes at its end (the commit's outcome).
  journal::Outcome::Status commit = journal::Outcome::kNothing;

  // What a pass hands on to the next.
  bool index_short = false;  // Pass 1 stopped before the end of the header file: the
                             // index lacks records, and no later pass may judge by it
  // Pass 4 followed the claims of every header, or of those it could read:
  // Pass 5 runs after it either way, and judges only a whole set.
  enum class Claims { kNotMade, kWhole, kCutShort };
  Claims reply_claims = Claims::kNotMade;
  bool enclosures_unlisted = false;  // Pass 6 could not list them: Pass 7 clears no bit

  // The working index and the buffers the passes share.
  WorkingIndex idx;                  // the tables of every record, by record and by number
  uint8_t msghdr[kHeaderSize] = {};  // the current header, copied out of the stream to work on
  TdirCache tdirs;                   // the topic directory block and its caches (patch/tdir.h)
  // Marks of the topic chain walks (topic/walk.cc): the walk under way, and
  // the loops already reported going forward and going back; and the steps
  // all walks have taken, what they cost.
  struct TopicWalks {
    WalkStamps on;
    Marks forward_loop, backward_loop;
    uint64_t steps = 0;
  } walks;

  // The open files of the base, found, opened and locked at the start.
  Stream infile;   // MSGHDR.BBS, the headers
  Stream txtfile;  // MSG.BBS, the texts and the topic directory blocks
  // USERLOG.BBS, for the waiting-chain pass: path "" when it was not
  // found, userlog null and userlog_err the reason when it could not be
  // opened.
  std::unique_ptr<File> userlog;
  std::string userlog_path;
  int userlog_err = 0;

  // The current header's 16-bit field at offset x (little-endian).
  uint16_t intel(int x) const { return get16(msghdr, x); }
  // The message number that record i carried when Pass 1 read it.
  uint16_t find_msg(uint16_t i) { return idx.find_msg(i); }
};

// The reason a file could not be opened (the system's text for the errno
// value), the line after the report's own: "PATH: Permission denied".
void say_reason(FILE* err, const std::string& path, int errnum);

}  // namespace keldoran
