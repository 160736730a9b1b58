// A platform seam that fails on request: wraps a FileSystem (normally the
// POSIX one) and its Files, counts every read, write, sync and removal, and
// makes the k-th of a kind fail with an errno, come back short, or kill the
// process. Every call is logged, so a test can tell the order of writes,
// syncs and report lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::test {

class FaultyFileSystem : public FileSystem {
 public:
  struct Plan {
    long fail_read = 0;   // 1-based index of the read to fail; 0 none
    long fail_write = 0;  // likewise for writes
    long fail_sync = 0;
    long fail_remove = 0;
    bool and_after = false;    // fail every later call of that kind too
    bool short_read = false;   // a failing read returns half the bytes instead of -1
    bool short_write = false;  // a failing write puts half the bytes in the file first
    long kill_at_write = 0;    // SIGKILL the process at this write...
    bool kill_after = false;   // ...after it reached the file (else before)
    int err = 5;               // EIO
    int signal = 0;            // raised at the k-th read or write below
    long signal_at_read = 0;
    long signal_at_write = 0;
  };

  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  Plan plan;
  // Called at the first read of any file, before it is made: by then a run
  // has opened and locked its files, so a test can start another one there.
  std::function<void()> at_first_read;
  long reads = 0, writes = 0, syncs = 0, removes = 0;
  long failed = 0;                  // calls made to fail
  std::vector<std::string> events;  // "write PATH OFF LEN", "sync PATH", ...
  void log(const std::string& e) { events.push_back(e); }

  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  std::unique_ptr<File> open_read(const std::string& path, int* err) override;
  bool exists(const std::string& path) override { return real_.exists(path); }
  bool list(const std::string& dir, std::vector<std::string>* names) override {
    return real_.list(dir, names);
  }
  bool is_regular(const std::string& path) override { return real_.is_regular(path); }
  int remove(const std::string& path) override;
  int check_remove(const std::string& path) override { return real_.check_remove(path); }
  int check_create(const std::string& dir) override { return real_.check_create(dir); }
  std::unique_ptr<File> create_new(const std::string& path, int* err) override;
  int rename(const std::string& from, const std::string& to) override;
  int sync_dir(const std::string& dir) override;
  std::string absolute(const std::string& path) override { return real_.absolute(path); }

  // Whether call number n of a kind with fail index k is to fail.
  bool hits(long n, long k) const { return k > 0 && (n == k || (plan.and_after && n > k)); }

 private:
  FileSystem& real_;
};

}  // namespace keldoran::test
