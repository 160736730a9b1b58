/*
 * Runs a program as a child process in a given directory and turns what it did to the files there
 * into readable lines. A test takes a snapshot of the tree, calls run_binary(), takes another and
 * passes both to describe_changes(), which places changed bytes by record, user or text block
 * entry. TempDir supplies a directory that is removed with all it holds, and the remaining
 * functions prepare a message base or make output printable.
 */
#include "tests/harness/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/ascii.h"
#include "model/header.h"
#include "model/search.h"

namespace keldoran::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/keldoran-test-XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a writable copy with its ending
  // null.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

namespace {
namespace fs = std::filesystem;

// Tests take permissions away from directories: give them back, all the
// way down, so that everything can be removed.
void make_removable(const fs::path& p) {
  std::error_code ec;
  // symlink_status() does not follow a link, so a link to a directory outside the tree does not
  // get that directory's permissions changed.
  if (!fs::is_directory(fs::symlink_status(p, ec))) return;
  // Comes before the listing, which would fail on a directory without read permission.
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(p, ec)) make_removable(e.path());
}

void remove_tree(const std::string& p) {
  make_removable(p);
  // Errors are collected in ec and dropped, as the destructor of TempDir calls this and must not
  // throw.
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A file that cannot be opened reads as "".
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string base_name(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Shows bytes a to b, both included. Two or more printable characters without a quote mark are
// shown as quoted text, anything else in hex: "AB" stays "AB", a lone A becomes 41.
std::string show_bytes(const std::string& s, size_t a, size_t b) {
  bool text = true;
  for (size_t i = a; i <= b; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F || c == '"') text = false;
  }
  std::string out;
  if (text && b - a >= 1) {
    std::string quoted(1, '"');
    quoted.append(s, a, b - a + 1);
    quoted += '"';
    return quoted;
  }
  char h[4];
  for (size_t i = a; i <= b; ++i) {
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(s[i]));
    if (i > a) out += ' ';
    out += h;
  }
  return out;
}

// Splits a changed region into the units a reader thinks in.
struct Unit {
  std::string label;  // e.g. "rec 3"
  size_t start;       // offset of the unit in the file
  size_t size;
};

// Finds the unit that holds offset off. Header records count from 1 and users from 0: offset 300
// of MSGHDR.BBS is in rec 3, which starts at 256, and offset 1030 of USERLOG.BBS in user 2, which
// starts at 1024.
Unit unit_of(const std::string& name, size_t off, const base_text::BaseFiles& layout) {
  if (equal_ignoring_ascii_case(name, "MSGHDR.BBS"))
    return {"rec " + std::to_string(off / 128 + 1), off / 128 * 128, 128};
  if (equal_ignoring_ascii_case(name, "USERLOG.BBS"))
    return {"user " + std::to_string(off / 512), off / 512 * 512, 512};
  if (equal_ignoring_ascii_case(name, "MSG.BBS")) {
    for (size_t k = 0; k < layout.block_offsets.size(); ++k) {
      size_t at = layout.block_offsets[k];
      // A block is 3072 bytes, 64 entries of 48: offset 100 within it falls in entry 2, which
      // starts at 96.
      if (off >= at && off < at + 3072) {
        size_t e = (off - at) / 48;
        return {"block " + std::to_string(k) + " entry " + std::to_string(e), at + e * 48, 48};
      }
    }
  }
  // No known unit: the whole file counts as one, and the offsets shown are those in the file.
  return {"", 0, SIZE_MAX};
}

void diff_file(const std::string& path, const std::string& a, const std::string& b,
               const base_text::BaseFiles& layout, std::vector<std::string>* out) {
  std::string name = base_name(path);
  if (a.size() != b.size())
    out->push_back(path + " length " + std::to_string(a.size()) + " -> " +
                   std::to_string(b.size()));
  // Bytes are compared over the common length; what lies beyond it shows up as the length line
  // alone.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  while (i < n) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    Unit u = unit_of(name, i, layout);
    // A run of differing bytes ends at its unit's end, so a change across a border gives two
    // lines: bytes 126 to 129 of MSGHDR.BBS come out as rec 1 [126..127] and rec 2 [0..1].
    size_t unit_end = u.size == SIZE_MAX ? n : (u.start + u.size < n ? u.start + u.size : n);
    size_t j = i;
    while (j + 1 < unit_end && a[j + 1] != b[j + 1]) ++j;
    size_t ra = i - u.start, rb = j - u.start;
    std::string range = "[";
    range += std::to_string(ra);
    if (ra != rb) range += ".." + std::to_string(rb);
    range += ']';
    std::string where = path + (u.label.empty() ? "" : " " + u.label) + " " + range;
    out->push_back(where + ": " + show_bytes(a, i, j) + " -> " + show_bytes(b, i, j));
    i = j + 1;
  }
}

}  // namespace

TempDir::~TempDir() { remove_tree(path_); }

// The exit code is 127 when the child cannot enter dir or start the binary, and -1 when a signal
// ended it, as after a timeout.
RunResult run_binary(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args, bool set_noxapath,
                     const std::string& noxapath, int timeout_seconds) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: counters are dropped
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // The child leaves through _exit(), so buffers and exit handlers copied from the parent do not
    // run twice. From here on, a relative binary path is resolved against dir.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (set_noxapath)
      ::setenv("NOXAPATH", noxapath.c_str(), 1);
    else
      ::unsetenv("NOXAPATH");
    // The pointers borrow from binary and args, which stay alive until execv() replaces the
    // process.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult res;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are read in one loop, since a child blocked on a full pipe would never finish the
  // other. End of file can arrive because the parent closed its own write ends above.
  while (open_fds > 0) {
    // Worked out anew on each pass, so the limit covers the whole run and not one wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      res.timed_out = true;
      break;
    }
    int k = ::poll(fds, 2, static_cast<int>(left));
    if (k < 0 && errno == EINTR) continue;
    for (int f = 0; f < 2; ++f) {
      // A closed pipe has fd -1, which poll() skips. POLLHUP has to lead to a read as well, as the
      // end of a pipe may be reported by it alone.
      if (fds[f].fd < 0 || !(fds[f].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t r = ::read(fds[f].fd, buf, sizeof buf);
      if (r <= 0) {
        ::close(fds[f].fd);
        fds[f].fd = -1;
        --open_fds;
      } else {
        (f == 0 ? res.out : res.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  // After a timeout, pipes may still be open.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return res;
}

// Maps paths relative to dir to contents; a directory is entered as "<dir>" and a link as "-> "
// with its target.
Snapshot take_snapshot(const std::string& dir) {
  Snapshot s;
  std::error_code ec;
  auto it =
      fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::string rel = e.path().lexically_relative(dir).generic_string();
    std::error_code kind;
    // Asked before is_directory(), which follows links and would take a link to a directory for
    // the directory.
    if (e.is_symlink(kind))
      s[rel] = "-> " + fs::read_symlink(e.path(), kind).string();
    else if (e.is_directory(kind))
      s[rel] = "<dir>";
    else
      s[rel] = read_all(e.path());
  }
  return s;
}

// Deleted and changed files come first, created ones last. An unchanged file gives no line.
std::vector<std::string> describe_changes(const Snapshot& before, const Snapshot& after,
                                          const base_text::BaseFiles& layout) {
  std::vector<std::string> out;
  for (const auto& [path, content] : before) {
    auto it = after.find(path);
    if (it == after.end())
      out.push_back("deleted " + path);
    else if (it->second != content)
      diff_file(path, content, it->second, layout, &out);
  }
  for (const auto& [path, content] : after)
    if (!before.count(path)) out.push_back("created " + path);
  return out;
}

// Rewrites each MSGHDR.BBS under dir, in any letter case, without the records marked deleted.
void squeeze(const std::string& dir) {
  Snapshot s = take_snapshot(dir);
  for (const auto& [path, content] : s) {
    if (!equal_ignoring_ascii_case(base_name(path), "MSGHDR.BBS")) continue;
    std::string kept;
    // A partial record at the end is kept as it is: of 300 bytes, 256 are two whole records and
    // the last 44 are copied over.
    size_t whole = content.size() / 128 * 128;
    for (size_t at = 0; at < whole; at += 128)
      if (!(static_cast<unsigned char>(content[at + H_STATUS]) & HF_DELETED))
        kept += content.substr(at, 128);
    kept += content.substr(whole);
    std::ofstream f(dir + "/" + path, std::ios::binary | std::ios::trunc);
    f << kept;
  }
}

// Backslashes are doubled so that a carriage return, shown as \r, differs from those two
// characters in the text. Newlines and other control characters pass unchanged.
std::string visible(const std::string& s) {
  std::string out;
  char hex[5];
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u >= 0x80) {
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace keldoran::test
