// keldoran: checks, and with "fixup" repairs, a NOXA message base.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "keldoran/driver.h"
#include "keldoran/memory_reserve.h"
#include "linux/signals.h"

int main(int argc, char** argv) {
  // Blocks of 64 KiB and more (the index tables of a large base, grown at
  // the split point, and the read chunk) are mapped on their own rather
  // than carved from the heap: a table grown past the split then leaves no
  // copy of its first part behind in the heap, and a full check peaks about
  // 130 KiB lower.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  keldoran::hold_memory_reserve();
  // A report into a file or a pipe goes out 64 KiB at a time: a badly
  // damaged base makes a report of some megabytes, written otherwise in
  // thousands of small writes. On a terminal it stays line by line.
  static char report_buffer[64 * 1024];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, report_buffer, _IOFBF, sizeof report_buffer);
  keldoran::Invocation inv;
  for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
  if (const char* p = std::getenv("NOXAPATH")) inv.noxapath = p;
  // A file-size limit makes a write fail with EFBIG, which the commit rolls
  // back, instead of ending the process part way through it.
  std::signal(SIGXFSZ, SIG_IGN);
  int code = keldoran::run_keldoran(inv);
  std::fflush(stdout);
  keldoran::raise_stop_signal();
  return code;
}
