/*
 * Loads a message base into a BaseImage held in memory. load_base finds the header and text files
 * before reading either, then takes the user file if there is one, and last the enclosure
 * directory entry by entry. File contents come in through read_whole, while description_dir and
 * normal_path work on path text alone. The first step to fail sets the error line and ends the
 * load, and the image may then be partly filled.
 */
#include "tools/dump/image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/search.h"

namespace keldoran::dump {

namespace {

// The length only sizes the buffer; what read_at delivers decides the result. Bytes added to the
// file past that length are not read. *out is untouched until the file is open and its length
// known.
bool read_whole(FileSystem& fs, const std::string& path, std::vector<uint8_t>* out,
                std::string* error) {
  int err = 0;
  // Opened for reading only: the dump never writes, and it may run as a
  // user who can read the base but not write it.
  std::unique_ptr<File> f = fs.open_read(path, &err);
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(err);
    return false;
  }
  int64_t len = f->length();
  if (len < 0) {
    *error = "cannot tell the length of " + path + ": " + std::strerror(errno);
    return false;
  }
  out->assign(static_cast<size_t>(len), 0);
  size_t at = 0;
  while (at < out->size()) {
    ssize_t got = f->read_at(out->data() + at, out->size() - at, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;  // shorter than its length said: what was there
    at += static_cast<size_t>(got);
  }
  out->resize(at);
  return true;
}

// "a/b/../c" -> "a/c"; "" when the path climbs above where it starts.
std::string normal_path(const std::string& path) {
  // For "a/b/../c" the parts grow to a, b, lose b at ".." and gain c. Empty parts and "." drop
  // out, so a leading "/" is lost too.
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace

std::string description_dir(const std::string& files) {
  std::string d = files;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  bool climbs = d == ".." || d.rfind("../", 0) == 0 || d.find("/../") != std::string::npos ||
                (d.size() >= 3 && d.compare(d.size() - 3, 3, "/..") == 0);
  if (d.empty() || d == "/") return "enc";
  // "/srv/enc/" has lost its last "/" by now and gives "enc", as does "../enc". "a/.." has ".." as
  // its last part, which cannot name a directory inside the base, so it falls back to "enc".
  if (d[0] == '/' || climbs) {
    size_t slash = d.rfind('/');
    d = d.substr(slash == std::string::npos ? 0 : slash + 1);
    if (d.empty() || d == "." || d == "..") return "enc";
  }
  return d;
}

bool load_base(FileSystem& fs, const LoadRequest& req, BaseImage* out, std::string* error) {
  auto found = [&](const char* name, std::string* path) {
    std::optional<std::string> p = find_data_file(fs, req.noxapath, name);
    if (p) *path = *p;
    return p.has_value();
  };
  if (!found("MSGHDR.BBS", &out->hdr_path)) {
    *error = "cannot find MSGHDR.BBS";
    return false;
  }
  if (!found("MSG.BBS", &out->txt_path)) {
    *error = "cannot find MSG.BBS";
    return false;
  }
  if (!read_whole(fs, out->hdr_path, &out->hdr, error)) return false;
  if (!read_whole(fs, out->txt_path, &out->txt, error)) return false;
  // A user file that is not found leaves has_users false and the load goes on; one that is found
  // but cannot be read fails it.
  if (found("USERLOG.BBS", &out->users_path)) {
    if (!read_whole(fs, out->users_path, &out->users, error)) return false;
    out->has_users = true;
  }
  if (req.files.empty()) return true;

  out->has_enclosures = true;
  out->enclosure_dir = description_dir(req.files);
  std::vector<DirEntry> entries;
  if (!fs.list(req.files, &entries)) {
    *error = "cannot list the enclosure directory " + req.files;
    return false;
  }
  std::vector<std::string> names;
  for (DirEntry& e : entries) names.push_back(std::move(e.name));
  // The order no longer depends on how the file system lists the directory.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = join_path(req.files, name);
    EnclosureEntry e;
    e.name = name;
    struct stat st;
    // Links must be told apart before the is_regular branch, or a link to a regular file would be
    // stored as a plain file.
    if (req.read_links && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n < 0) {
        *error = "cannot read the link " + path + ": " + std::strerror(errno);
        return false;
      }
      e.kind = EnclosureEntry::kLink;
      // readlink adds no terminating zero, so its count sets the length.
      e.target.assign(target, static_cast<size_t>(n));
      // A regular file the link leads to inside the base goes with it, so
      // that the rebuilt link leads to the same bytes.
      std::string inside = out->enclosure_dir == normal_path(req.files) && e.target[0] != '/'
                               ? normal_path(out->enclosure_dir + "/" + e.target)
                               : "";
      // In "enc", the target "../pool/a" makes "enc/../pool/a", which becomes "pool/a"; "../../a"
      // climbs out and gives "". The link entry itself is kept either way.
      if (!inside.empty() && fs.is_regular(path)) {
        std::vector<uint8_t> bytes;
        if (!read_whole(fs, path, &bytes, error)) return false;
        out->link_targets.push_back({inside, std::move(bytes)});
      }
    } else if (fs.is_regular(path)) {
      if (!read_whole(fs, path, &e.bytes, error)) return false;
    } else {
      e.kind = EnclosureEntry::kDirectory;  // or a device, a pipe: not a file
      // (its contents are not the checker's business and are not read)
    }
    out->enclosures.push_back(std::move(e));
  }
  return true;
}

}  // namespace keldoran::dump
