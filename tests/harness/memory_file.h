// An in-memory File for unit tests: counts the calls made on it and can be
// told to fail reads or writes, or to fall short.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linux/file.h"
#include "model/context.h"

namespace keldoran::test {

struct MemoryFileState {
  std::vector<uint8_t> bytes;
  int reads = 0;
  int writes = 0;
  bool fail_reads = false;
  bool fail_writes = false;
  // Reads return half of what they would, as one that met an error part way.
  bool half_reads = false;
};

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::shared_ptr<MemoryFileState> s) : s_(std::move(s)) {}
  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    ++s_->reads;
    if (s_->fail_reads) {
      errno = EIO;
      return -1;
    }
    if (off >= s_->bytes.size()) return 0;
    size_t k = std::min<size_t>(n, s_->bytes.size() - off);
    if (s_->half_reads) k /= 2;
    std::memcpy(buf, s_->bytes.data() + off, k);
    return static_cast<ssize_t>(k);
  }
  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    ++s_->writes;
    if (s_->fail_writes) {
      errno = EIO;
      return -1;
    }
    if (off + n > s_->bytes.size()) s_->bytes.resize(off + n);
    std::memcpy(s_->bytes.data() + off, buf, n);
    return static_cast<ssize_t>(n);
  }
  int64_t length() override { return static_cast<int64_t>(s_->bytes.size()); }
  int sync() override { return 0; }
  int identify(FileId* id) override {
    id->dev = 1;
    id->ino = reinterpret_cast<uintptr_t>(s_.get());
    return 0;
  }
  int lock(bool) override { return 0; }

 private:
  std::shared_ptr<MemoryFileState> s_;
};

// A run context over in-memory header and text files, its report captured.
struct MemoryRun {
  std::shared_ptr<MemoryFileState> hdr = std::make_shared<MemoryFileState>();
  std::shared_ptr<MemoryFileState> txt = std::make_shared<MemoryFileState>();
  char* report_buf = nullptr;
  size_t report_len = 0;
  FILE* report = open_memstream(&report_buf, &report_len);
  std::unique_ptr<Run> run = std::make_unique<Run>(posix_file_system(), report, Console::none());

  explicit MemoryRun(std::vector<uint8_t> header_bytes, std::vector<uint8_t> text_bytes = {}) {
    hdr->bytes = std::move(header_bytes);
    txt->bytes = std::move(text_bytes);
    run->infile = Stream(std::make_unique<MemoryFile>(hdr));
    run->txtfile = Stream(std::make_unique<MemoryFile>(txt), kTextChunk);
    run->idx.allocate(static_cast<uint16_t>(hdr->bytes.size() / kHeaderSize + 1));
    // As if Pass 1 had read every whole record.
    run->idx.last_in_sys = run->idx.nmsgs;
  }
  ~MemoryRun() {
    std::fclose(report);
    std::free(report_buf);
  }
  std::string text() {
    std::fflush(report);
    return std::string(report_buf, report_len);
  }
  Run& r() { return *run; }
};

}  // namespace keldoran::test
