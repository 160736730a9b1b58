#include "tools/mkbase/mkbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

#include "keldoran/lock_file.h"
#include "keldoran/version.h"
#include "linux/file.h"
#include "model/ascii.h"
#include "tools/mkbase/place.h"

namespace keldoran::mkbase {

namespace {

const char kUsage[] =
    "usage: keldoran-mkbase [--force] DESCRIPTION DIR\n"
    "\n"
    "Writes the message base that DESCRIPTION tells of into DIR (made when\n"
    "missing): MSGHDR.BBS, MSG.BBS, USERLOG.BBS and the files it names.\n"
    "DESCRIPTION - is read from standard input. Each file is written beside\n"
    "and renamed into place once all are whole. A DIR that already holds a\n"
    "file of a base is refused; --force writes over it, once no run of\n"
    "keldoran holds its header file. See keldoran-mkbase(1).\n"
    "\n"
    "  --force     write over the files of a base already in DIR\n"
    "  --help, -h  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 nothing written: a description that cannot be\n"
    "read or is not understood, a DIR that holds a base, is in use or cannot\n"
    "be made, a file that cannot be written; 2 a bad command line.\n";

int usage_error(FILE* err, const std::string& what) {
  std::fprintf(err, "keldoran-mkbase: %s (keldoran-mkbase --help tells the usage)\n", what.c_str());
  return 2;
}

int failed(FILE* err, const std::string& what) {
  std::fprintf(err, "keldoran-mkbase: %s - nothing written\n", what.c_str());
  return 1;
}

// The whole description, from a file or standard input ("-"); false with
// *err set. Anything that cannot be read as a file's bytes (a directory, a
// read error) is refused, so that nothing is built from half a text.
bool read_description(const std::string& path, std::string* text, int* err) {
  int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  bool ok = true;
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    ok = false;
  } else if (S_ISDIR(st.st_mode)) {
    *err = EISDIR;
    ok = false;
  }
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      ok = false;
    }
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return ok;
}

// DIR made with the directories above it when missing; false with errno.
bool make_dir(const std::string& dir) {
  for (size_t i = dir.find('/', 1); i != std::string::npos; i = dir.find('/', i + 1))
    ::mkdir(dir.substr(0, i).c_str(), 0755);
  if (::mkdir(dir.c_str(), 0755) == 0) return true;
  int e = errno;
  struct stat st;
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    e = ENOTDIR;
  }
  errno = e;
  return false;
}

// The names a base is known by, in any case: a directory holding one of
// them holds a base (or what is left of one, or its journal).
bool is_base_name(const std::string& n) {
  for (const char* b : {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS", "KELDORAN.JNL"})
    if (equal_ignoring_ascii_case(n, b)) return true;
  return false;
}

std::string dir_part(const std::string& rel) {
  size_t s = rel.rfind('/');
  return s == std::string::npos ? "" : rel.substr(0, s);
}

std::string under(const std::string& dir, const std::string& rel) {
  return rel.empty() ? dir : dir + "/" + rel;
}

}  // namespace

int run(const std::vector<std::string>& args, FILE* out, FILE* err) {
  bool force = false;
  std::vector<std::string> operands;
  // --help and --version answer wherever they stand, whatever else is wrong.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, out);
      return 0;
    } else if (a == "--version") {
      std::fputs("keldoran-mkbase, KELDORAN Version " KELDORAN_VERSION "\n", out);
      return 0;
    }
  }
  for (const std::string& a : args) {
    if (a == "--force") {
      force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error(err, "unknown option: " + a);
    } else if (a.empty()) {
      return usage_error(
          err, operands.empty() ? "an empty description name" : "an empty directory name");
    } else if (operands.size() == 2) {
      return usage_error(err, "a third argument: " + a);
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) return usage_error(err, "no description and no directory named");
  if (operands.size() == 1) return usage_error(err, "no directory named");
  const std::string& from = operands[0];
  const std::string& dir = operands[1];

  std::string text;
  int e = 0;
  const std::string shown = from == "-" ? "standard input" : from;
  if (!read_description(from, &text, &e)) return failed(err, shown + ": " + std::strerror(e));
  // Nothing at all is never a base meant: a pipe whose writer failed, or
  // the wrong file.
  if (text.empty()) return failed(err, shown + " is empty");
  base_text::BaseFiles b;
  try {
    b = base_text::parse_base(text);
  } catch (const std::exception& x) {
    return failed(err, shown + ": " + x.what());
  }
  if (!make_dir(dir)) return failed(err, "cannot make " + dir + ": " + std::strerror(errno));

  // A base there already: refused unless --force, and then only while no
  // run holds its header file, whose lock is kept until the new one is in.
  FileSystem& fs = posix_file_system();
  std::set<std::string> seen, looked;
  std::vector<std::unique_ptr<File>> locks;
  for (const std::string& p : paths_written(b)) {
    const std::string d = under(dir, dir_part(p));
    if (fs.exists(under(dir, p))) seen.insert(under(dir, p));
    if (!looked.insert(d).second) continue;
    std::vector<DirEntry> entries;
    fs.list(d, &entries);
    for (const DirEntry& e : entries)
      if (is_base_name(e.name)) seen.insert(under(d, e.name));
  }
  if (!seen.empty() && !force)
    return failed(err, *seen.begin() + " is there already (--force writes over it)");
  for (const std::string& path : seen) {
    const size_t s = path.rfind('/');
    if (!equal_ignoring_ascii_case(path.substr(s + 1), "MSGHDR.BBS")) continue;
    std::unique_ptr<File> f = fs.open_update(path, &e);
    if (!f) return failed(err, path + ": " + std::strerror(e));
    if (!lock_data_file(*f, true, path, err, err)) return 1;  // its line said why
    locks.push_back(std::move(f));
  }

  std::string what;
  if (!place_base(b, dir, force, &what)) return failed(err, what);
  return 0;
}

}  // namespace keldoran::mkbase
