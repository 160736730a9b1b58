#include "tests/harness/in_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "keldoran/driver.h"

namespace keldoran::test {

InProcessRun run_in_process(const std::string& dir, FileSystem& fs, std::vector<std::string> args) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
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
  std::fclose(out);
  std::fclose(err);
  InProcessRun r{code, std::string(buf, len), std::string(ebuf, elen)};
  std::free(buf);
  std::free(ebuf);
  if (chdir(cwd) != 0) throw std::runtime_error("cannot return to the test's directory");
  return r;
}

}  // namespace keldoran::test
