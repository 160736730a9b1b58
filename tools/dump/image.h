// A message base read whole into memory, as keldoran-dump shows it: the
// three data files found as the checker finds them, and the entries of the
// enclosure directory (every one: the directory belongs to the board).
#pragma once

#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::dump {

struct EnclosureEntry {
  enum Kind { kFile, kDirectory, kLink };
  std::string name;
  Kind kind = kFile;
  std::vector<uint8_t> bytes;  // a file's contents
  std::string target;          // a link's target
};

struct BaseImage {
  std::vector<uint8_t> hdr, txt, users;
  bool has_users = false;
  // Where each data file was found ("" for USERLOG.BBS when it was not).
  std::string hdr_path, txt_path, users_path;
  // The enclosure directory as the description names it (files= made
  // relative), and what it holds; has_enclosures false without files=.
  bool has_enclosures = false;
  std::string enclosure_dir;
  std::vector<EnclosureEntry> enclosures;  // in byte order of their names
  // The regular files that links in the enclosure directory lead to, where
  // they lie inside the base's directory: path in the description, bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> link_targets;
};

struct LoadRequest {
  std::string noxapath;     // searched after the current directory
  std::string files;        // the enclosure directory, "" for none
  bool read_links = false;  // tell symbolic links (POSIX calls) from what they name
};

// Reads the base without writing anything. False with *error set (a line
// for standard error) when MSGHDR.BBS or MSG.BBS cannot be found, a file
// cannot be read, or the enclosure directory cannot be listed.
bool load_base(FileSystem& fs, const LoadRequest& req, BaseImage* out, std::string* error);

// The enclosure directory as a description writes it: relative, without a
// trailing "/"; an absolute path or one that climbs out ("..") is named by
// its last part, so that keldoran-mkbase writes it inside its directory.
std::string description_dir(const std::string& files);

}  // namespace keldoran::dump
