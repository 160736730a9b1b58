// A message base from a readable description: the language of the test
// cases, of the sample base, of keldoran-mkbase and of what keldoran-dump
// prints.
//
// One directive a line; "#" starts a comment. Records are written in the
// order of their lines, so the n-th record line is physical number n.
//
//   msg N [key=value | flag]...   a header record carrying message number N
//       board=B (1)  month= day= hour= min= sec= byte4= (1 1 12 0 0 0)
//       from= to= subj= (ALICE ALL Hello): the name area, NUL-terminated
//       blink= flink= wflink= repnum= tblink= tflink= text= (0)
//       status=0xNN topic=0xNN (0), or the flags reply deleted enclosed
//       nocross live; plain: leave the uninterpreted bytes 0 (else 'Z')
//   tdir N [board=B] [full] [short=K] [zero=OFF] [sig=TEXT] [at=OFF]  a topic
//       directory message and its block, at the end of MSG.BBS or at OFF;
//       then its entries:
//     entry K [name=TEXT] [start=N | digits=ABCD] [tail=TEXT]
//   empty                       an all-zero record
//   raw HEX                     a record of exactly these 128 bytes
//   set OFF=HEX...              overwrite bytes of the last record
//   fill COUNT [from=N] [board=B]   COUNT plain messages numbered N, N+1, ...
//   trailing K                  K more bytes after the last record
//   user NAME [head=N] [plain] [set=OFF=HEX]   a USERLOG.BBS record (plain:
//       the bytes after the name 0, else letters)
//   file PATH [TEXT]            a plain file (enclosures and the like)
//   dir PATH                    a directory
//   symlink PATH TARGET
//   omit NAME                   do not write MSGHDR.BBS, MSG.BBS or USERLOG.BBS
//   path NAME=REL               write that data file at REL instead
//   noxapath VALUE              NOXAPATH for the runs of this case
//   hex PATH size=N             the bytes the lines above cannot say: once all
//     OFF: HH HH ...            else is built, PATH (a data file or a file
//                               named above) is made N bytes long and each
//                               line's bytes overwrite it from offset OFF (hex)
//
// Words are separated by blanks; double quotes keep blanks in a word; \0 \r
// \n \\ and \xHH stand for a NUL, CR, LF, backslash and the byte HH.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keldoran::base_text {

struct BaseFiles {
  std::vector<uint8_t> hdr, txt, users;
  bool has_hdr = true, has_txt = true, has_users = false;
  std::map<std::string, std::string> where;                // data file name -> relative path
  std::vector<std::pair<std::string, std::string>> files;  // path, contents
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, std::string>> symlinks;
  std::string noxapath;
  bool noxapath_set = false;
  std::vector<uint32_t> block_offsets;  // where each tdir block went in MSG.BBS
};

// Throws std::runtime_error naming the line on a bad description.
BaseFiles parse_base(const std::string& text);

// Writes everything under dir (which must exist).
void write_base(const BaseFiles& b, const std::string& dir);

}  // namespace keldoran::base_text
