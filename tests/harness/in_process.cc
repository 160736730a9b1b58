/*
 * Runs the checker inside the calling process, with its report and error output collected in
 * memory streams and returned with the exit code. The directory form builds a file system over its
 * root that lasts for the one call.
 */
#include "tests/harness/in_process.h"

#include <cstdio>
#include <cstdlib>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"

namespace keldoran::test {

InProcessRun run_in_process(FileSystem& fs, std::vector<std::string> args) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  char* ebuf = nullptr;
  size_t elen = 0;
  FILE* err = open_memstream(&ebuf, &elen);
  Invocation inv;
  inv.args = std::move(args);
  inv.fs = &fs;
  inv.out = out;
  inv.err = err;
  inv.terminal = false;
  int code = run_keldoran(inv);
  // The buffers and lengths are settled only once the streams are closed, so the strings are made
  // after this.
  std::fclose(out);
  std::fclose(err);
  InProcessRun r{code, std::string(buf, len), std::string(ebuf, elen)};
  std::free(buf);
  std::free(ebuf);
  return r;
}

InProcessRun run_in_dir(const std::string& root, std::vector<std::string> args) {
  DirFileSystem fs(root);
  return run_in_process(fs, std::move(args));
}

}  // namespace keldoran::test
