// The report under "quiet": held back until a line counts (a repair, a
// failure), then let go and streamed; a run that ends clean prints nothing.
// What is held can be large (a healthy base with "debug" prints megabytes of
// trace and ends clean): past 64 KiB it goes to an unlinked temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace keldoran {

class HeldOutput {
 public:
  static constexpr size_t kInMemory = 64 * 1024;

  explicit HeldOutput(FILE* real);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // The stream the run prints its report on.
  FILE* stream() const { return stream_; }
  // Prints what is held and lets everything after it through.
  void release();
  bool released() const { return released_; }
  // The end of the run: what is still held is printed when show is true
  // and dropped otherwise.
  void finish(bool show);

 private:
  static ssize_t write_held(void* self, const char* buf, size_t n);
  void hold(const char* buf, size_t n);
  void keep(const char* buf, size_t n);
  // What is held to the real stream, and everything after it straight
  // through; the stream's own buffer is left as it is.
  void let_go();

  FILE* real_;
  FILE* stream_ = nullptr;
  std::string held_;
  FILE* spill_ = nullptr;
  bool released_ = false;
};

}  // namespace keldoran
