// The JSON Lines log of a run ("json=FILE"): a first line naming the format,
// a line for every finding, action and failure the report prints (from the
// same table entries and values), and a last line with the counts.
//
// Texts from the base are raw bytes, often above 127 and not UTF-8: each
// byte is carried as the character of the same number (U+0000 to U+00FF),
// so the writer never meets a byte it cannot write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/say.h"

namespace keldoran {

class FindingsLog {
 public:
  static constexpr int kFormatMajor = 1;
  static constexpr int kFormatMinor = 0;

  // Writes to f (left open; the caller closes it).
  explicit FindingsLog(FILE* f);
  ~FindingsLog();

  void begin(bool fixup);
  // One printed entry; only findings, actions and failures make a line.
  void entry(const char* stage, Code c, const Value* v, size_t n, const std::string& text,
             Status s);
  // The writes the run makes, as the file system sees them: they go with
  // the next action logged.
  void wrote(const std::string& file, uint64_t off, const void* bytes, size_t n);
  void removed(const std::string& file);

  struct End {
    bool fixup = false;
    int fixed = 0;  // repairs made (fix mode) or described (report mode)
    int unwritten = 0;
    bool complete = true;
    bool committed = false;  // fix mode: every repair is on disk
    bool interrupted = false;
    bool recovered = false;  // an interrupted run's repair was rolled back or finished first
    std::vector<std::string> advice;
    int exit_code = 0;
  };
  void end(const End& e);

  // Whether every line reached the file.
  bool ok() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes of s, each as the character of the same number, in UTF-8.
std::string bytes_as_text(std::string_view s);

}  // namespace keldoran
