#include "journal/take_away.h"

#include <cerrno>
#include <utility>

#include "journal/apply.h"

namespace keldoran::journal {

namespace {

// A path's text through its last "/" ("" for a bare name), and the rest.
std::pair<std::string, std::string> cut(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return {"", path};
  return {path.substr(0, s + 1), path.substr(s + 1)};
}

}  // namespace

Directory* Orphans::at(const std::string& path, std::string* name) {
  auto [prefix, rest] = cut(path);
  *name = rest;
  std::string dir = dir_of(path);
  if (!open_ || dir != dir_path_) {
    dir_ = fs_.open_dir(dir, &err_);
    dir_path_ = dir;
    open_ = true;
  }
  if (!dir_) errno = err_;
  return dir_.get();
}

bool Orphans::gone_or_replaced(const std::string& path, const FileStamp& judged, bool* replaced) {
  std::string name;
  Directory* d = at(path, &name);
  FileStamp now;
  *replaced = false;
  if (!d) return errno == ENOENT;
  if (d->stamp(name, &now) != 0) return errno == ENOENT;
  *replaced = !(now == judged);
  return *replaced;
}

int Orphans::remove(const std::string& path) {
  std::string name;
  Directory* d = at(path, &name);
  return d ? d->remove(name) : -1;
}

std::vector<std::string> absolute_paths(FileSystem& fs, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  bool have = false;
  std::string prefix, absolute_prefix;
  for (const std::string& p : paths) {
    auto [at, name] = cut(p);
    if (!have || at != prefix) {
      // The absolute path is the text before the name made absolute, then
      // the name: the same for every name after the same text.
      std::string a = fs.absolute(p);
      if (a.size() < name.size() || a.compare(a.size() - name.size(), name.size(), name) != 0) {
        out.push_back(a);
        have = false;
        continue;
      }
      absolute_prefix = a.substr(0, a.size() - name.size());
      prefix = at;
      have = true;
    }
    out.push_back(absolute_prefix + name);
  }
  return out;
}

}  // namespace keldoran::journal
