#include "tools/mkbase/place.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <set>

#include "linux/file.h"

namespace keldoran::mkbase {

namespace {

std::string failure(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Makes the directories above a relative path under root; false with errno.
bool make_parents(const std::string& root, const std::string& rel) {
  for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) {
    std::string d = root + "/" + rel.substr(0, i);
    if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Puts a file's bytes (or a link's entry) on disk: the rename that follows
// must never show a name whose bytes a crash could still take away.
bool sync_path(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  errno = e;
  return r == 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// The hidden directory and whatever is left in it.
void remove_tree(const std::string& dir) {
  ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string place_of(const base_text::BaseFiles& b, const char* name) {
  auto it = b.where.find(name);
  return it == b.where.end() ? std::string(name) : it->second;
}

}  // namespace

std::vector<std::string> paths_written(const base_text::BaseFiles& b) {
  std::vector<std::string> out;
  for (const auto& [p, content] : b.files) out.push_back(p);
  for (const auto& [p, target] : b.symlinks) out.push_back(p);
  if (b.has_users) out.push_back(place_of(b, "USERLOG.BBS"));
  if (b.has_txt) out.push_back(place_of(b, "MSG.BBS"));
  if (b.has_hdr) out.push_back(place_of(b, "MSGHDR.BBS"));
  return out;
}

bool place_base(const base_text::BaseFiles& b, const std::string& dir, bool replace,
                std::string* what) {
  std::string stage = dir + "/.keldoran-mkbase.XXXXXX";
  if (!::mkdtemp(stage.data())) {
    *what = failure(dir, errno);
    return false;
  }
  const std::vector<std::string> paths = paths_written(b);
  try {
    base_text::write_base(b, stage);
  } catch (const std::exception& e) {
    remove_tree(stage);
    *what = e.what();
    return false;
  }
  for (const std::string& p : paths)
    if (!sync_path(stage + "/" + p)) {
      *what = failure(stage + "/" + p, errno);
      remove_tree(stage);
      return false;
    }

  FileSystem& fs = posix_file_system();
  bool ok = true;
  for (const std::string& d : b.dirs)
    if (!make_parents(dir, d + "/")) {
      *what = failure(dir + "/" + d, errno);
      ok = false;
      break;
    }
  size_t moved = 0;
  for (; ok && moved < paths.size(); ++moved) {
    const std::string& p = paths[moved];
    const std::string from = stage + "/" + p, to = dir + "/" + p;
    if (!make_parents(dir, p) || (replace ? fs.rename(from, to) : fs.rename_new(from, to)) != 0) {
      *what = failure(to, errno);
      ok = false;
      break;
    }
  }
  // Without replace, the files already in place were new there: they go
  // back beside, and with them the lot. What --force replaced is gone
  // either way; the new files stay.
  if (!ok && !replace)
    while (moved-- > 0) fs.rename_new(dir + "/" + paths[moved], stage + "/" + paths[moved]);
  remove_tree(stage);
  std::set<std::string> dirs{dir};
  for (const std::string& p : paths)
    if (size_t s = p.rfind('/'); s != std::string::npos) dirs.insert(dir + "/" + p.substr(0, s));
  for (const std::string& d : dirs)
    if (fs.sync_dir(d) != 0 && ok) {
      *what = failure(d, errno);
      ok = false;
    }
  return ok;
}

}  // namespace keldoran::mkbase
