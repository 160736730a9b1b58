// What a fix run may change in a message base, byte by byte. Repairs write
// a header's number (a record deleted as out of sequence), status, reply
// number, blink, flink, wflink, topic flags and topic links; the topic
// directory blocks in MSG.BBS; the waiting-chain heads of USERLOG.BBS; and
// they delete orphaned enclosure files. Names, dates, text positions and
// the board of every header, the text of every message, the rest of every
// user record and every enclosure file kept must come through a fix run
// exactly as they were, and no file may grow, shrink or appear. A write
// outside these (a record written back from a stale buffer, a directory
// block written over message text) is data lost.
#pragma once

#include <map>
#include <string>

namespace keldoran::test {

// Files by relative path (the data files at the top, enclosure files below
// enc/), contents as bytes.
using FileBytes = std::map<std::string, std::string>;

// The key under which the data file `name` (MSGHDR.BBS, MSG.BBS,
// USERLOG.BBS) lies as the tool's search finds it in the current directory:
// the exact name, else the first top-level name equal to it ignoring ASCII
// case; "" when there is none. Nothing below the top level is a data file,
// whatever its name ends with: an enclosure file may be called
// "EghijklmnMSGHDR.BBS".
std::string data_file_key(const FileBytes& files, const std::string& name);

// Empty when every difference between before and after lies within what a
// fix run may write; otherwise a line telling the first that does not.
std::string out_of_write_scope(const FileBytes& before, const FileBytes& after);

}  // namespace keldoran::test
