// A run context over in-memory header and text files, for unit tests of the
// passes and primitives: MSGHDR.BBS and MSG.BBS in the in-memory file system,
// opened through a fault plan that counts the calls made on them and fails
// those a test chooses. The report is captured.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/context.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/mem_fs.h"

namespace keldoran::test {

struct MemoryRun {
  static constexpr const char* kHdr = "MSGHDR.BBS";
  static constexpr const char* kTxt = "MSG.BBS";

  MemFileSystem mem;
  FaultyFileSystem fs{mem};
  char* report_buf = nullptr;
  size_t report_len = 0;
  FILE* report = open_memstream(&report_buf, &report_len);
  std::unique_ptr<Run> run = std::make_unique<Run>(fs, report, Console::none());

  explicit MemoryRun(std::vector<uint8_t> header_bytes, std::vector<uint8_t> text_bytes = {}) {
    mem.files[kHdr] = std::move(header_bytes);
    mem.files[kTxt] = std::move(text_bytes);
    run->infile = Stream(open(kHdr));
    run->txtfile = Stream(open(kTxt), kTextChunk);
    run->idx.allocate(static_cast<uint16_t>(hdr().size() / kHeaderSize + 1));
    // As if Pass 1 had read every whole record.
    run->idx.last_in_sys = run->idx.nmsgs;
  }
  MemoryRun(const MemoryRun&) = delete;
  MemoryRun& operator=(const MemoryRun&) = delete;
  ~MemoryRun() {
    run.reset();
    std::fclose(report);
    std::free(report_buf);
  }

  // A file opened again, through the fault plan.
  std::unique_ptr<File> open(const std::string& name) {
    int err = 0;
    return fs.open_update(name, &err);
  }
  std::vector<uint8_t>& hdr() { return mem.files[kHdr]; }
  std::vector<uint8_t>& txt() { return mem.files[kTxt]; }
  std::string text() {
    std::fflush(report);
    return std::string(report_buf, report_len);
  }
  // The lines of the report that start with prefix.
  std::vector<std::string> lines_from(const std::string& prefix) {
    std::istringstream in(text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
  Run& r() { return *run; }
};

}  // namespace keldoran::test
