// keldoran-dump: prints a message base in the description language that
// keldoran-mkbase reads, so that the base can be read, and rebuilt.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "keldoran/version.h"
#include "linux/file.h"
#include "model/ascii.h"
#include "tools/dump/chains.h"
#include "tools/dump/describe.h"
#include "tools/dump/image.h"

namespace {

const char kUsage[] =
    "usage: keldoran-dump [DIR] [files=ENC] [record=N] [raw] [dot]\n"
    "\n"
    "Prints the message base as a description that keldoran-mkbase turns back\n"
    "into the same bytes. The base is found as keldoran finds it: in the\n"
    "current directory, then in each directory of NOXAPATH; with DIR, in DIR\n"
    "alone (and files= is then relative to DIR). Nothing is written.\n"
    "\n"
    "  files=ENC  also the enclosure files in ENC\n"
    "  record=N   only record N (its physical number) and the reply, topic\n"
    "             and waiting chains through it\n"
    "  raw        also every record's bytes in hex\n"
    "  dot        with record=N: the chains as a Graphviz graph\n"
    "\n"
    "  --help, -h  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Options are matched ignoring case on their leading letters. See\n"
    "keldoran-dump(1).\n"
    "\n"
    "Exit status: 0 printed, 1 the base cannot be found or read, 2 a bad\n"
    "command line (an unknown option, a DIR that is not a directory or a\n"
    "second one, a bad record number, dot without record=).\n";

// Only the start of the argument is compared, so "RAW" and "rawdata" both match "raw". The size
// test comes first, so an argument shorter than the option never matches.
bool is_option(const std::string& arg, const char* option) {
  size_t n = std::strlen(option);
  return arg.size() >= n &&
         keldoran::equal_ignoring_ascii_case(std::string_view(arg).substr(0, n), option);
}

// Returns the exit status for a bad command line, so that main can report and leave in one
// statement.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "keldoran-dump: %s (keldoran-dump --help tells the usage)\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, files;
  // 0 stands for the whole base; record= accepts nothing below 1, so the two cannot be confused.
  long record = 0;
  bool raw = false, dot = false;
  // --help and --version answer wherever they stand, whatever else is wrong.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("keldoran-dump, KELDORAN Version " KELDORAN_VERSION);
      return 0;
    }
  }
  // Options are tried before the argument is taken as a directory, so a directory whose name
  // starts like an option has to be given as a path such as "./raw". When an option is repeated,
  // the last value holds.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (is_option(a, "files=")) {
      files = a.substr(6);
    } else if (is_option(a, "record=")) {
      char* end = nullptr;
      errno = 0;
      record = std::strtol(a.c_str() + 7, &end, 10);
      // *end catches trailing text as in "5x", errno a number too large for long, and the size
      // test a bare "record=".
      if (a.size() == 7 || *end || errno || record < 1 || record > 65535)
        return usage_error("not a record number: " + a);
    } else if (is_option(a, "raw")) {
      raw = true;
    } else if (is_option(a, "dot")) {
      dot = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not an option here and goes on to be taken as the directory name.
      return usage_error("unknown option: " + a);
    } else if (a.empty()) {
      return usage_error("an empty directory name");
    } else if (!dir.empty()) {
      return usage_error("a second directory: " + a);
    } else {
      dir = a;
    }
  }
  // Checked only after the loop, so that dot may stand before record=N.
  if (dot && !record) return usage_error("dot needs record=N");

  keldoran::dump::LoadRequest req;
  req.files = files;
  req.read_links = true;
  if (!dir.empty()) {
    // A DIR that is not there, or no directory, is a command line in error
    // (a mistyped option is taken for one); one that cannot be entered is
    // a base that cannot be read.
    struct stat st;
    // Other failures of stat, such as a lack of permission, pass through to chdir, which reports
    // them with status 1 instead of 2.
    if (::stat(dir.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
      return usage_error("no such directory: " + dir);
    if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return usage_error("not a directory: " + dir);
    // Entering DIR before load_base makes files= relative to it. NOXAPATH is read only in the
    // other branch, so with DIR the search path stays empty and no other directory is searched.
    if (::chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "keldoran-dump: cannot enter %s: %s\n", dir.c_str(),
                   std::strerror(errno));
      return 1;
    }
  } else if (const char* p = std::getenv("NOXAPATH")) {
    req.noxapath = p;
  }
  keldoran::dump::BaseImage base;
  std::string error;
  if (!keldoran::dump::load_base(keldoran::posix_file_system(), req, &base, &error)) {
    std::fprintf(stderr, "keldoran-dump: %s\n", error.c_str());
    return 1;
  }
  // A header record takes 128 bytes, and an incomplete one at the end is not counted: 300 bytes
  // make 2 records.
  size_t records = base.hdr.size() / 128;
  // Keeps the number within the range that the chain functions require. In a base without records,
  // any record=N ends here with status 2.
  if (record && static_cast<size_t>(record) > records)
    return usage_error("record " + std::to_string(record) + " is beyond the last, " +
                       std::to_string(records));
  // The whole text is built before any of it is printed, so an exception leaves standard output
  // empty. raw has no effect together with dot, since chains_dot takes no such argument.
  try {
    std::string out;
    if (record && dot)
      out = keldoran::dump::chains_dot(base, static_cast<unsigned>(record));
    else if (record)
      out = keldoran::dump::describe_chains(base, static_cast<unsigned>(record), raw);
    else
      out = keldoran::dump::describe_base(base, {raw});
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keldoran-dump: %s\n", e.what());
    return 1;
  }
  // The result of fwrite is not looked at, so write errors are caught here: fflush fails for what
  // was still buffered, and ferror remembers an earlier failure. Without this a full disk would
  // end in status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "keldoran-dump: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
