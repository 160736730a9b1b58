// keldoran-undo: takes a fix run back from the undo file it kept.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "linux/file.h"
#include "tools/undo/undo.h"

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* noxapath = std::getenv("NOXAPATH");
  int code = keldoran::undo::run(keldoran::posix_file_system(), args, stdout, stderr,
                                 noxapath ? noxapath : "");
  std::fflush(stdout);
  return code;
}
