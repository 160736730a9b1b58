// A platform seam that fails on request, after a plan: wraps a FileSystem
// (the in-memory one of mem_fs.h, or a real directory through dir_fs.h) and
// its Files, counts every call, and fails the calls the plan names: by the
// name of the file, or as the k-th call of a kind whatever the file; a read
// or write can come back short, and a write can kill the run. Every call is
// logged, so a test can tell the order of writes, syncs and report lines.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/forwarding_fs.h"

namespace keldoran::test {

struct FaultPlan {
  // The k-th call of a kind (1-based, counted over every file) fails with
  // err; 0 none. A sync of a file and of a directory count as one kind.
  long fail_read = 0;
  long fail_write = 0;
  long fail_sync = 0;
  long fail_remove = 0;
  bool and_after = false;    // every later call of that kind fails too
  bool short_read = false;   // a failing read returns half the bytes instead of -1
  bool short_write = false;  // a failing write puts half the bytes in the file first
  int err = EIO;
  // At the k-th write, kill (below) is called: before the write reaches
  // the file, or after it with kill_after.
  long kill_at_write = 0;
  bool kill_after = false;
  // At the k-th read or write (0: none), signal is raised first.
  int signal = 0;
  long signal_at_read = 0;
  long signal_at_write = 0;

  // By the name of the file (the last component of its path): every read,
  // or every write, fails with EIO; reads come back with half the bytes.
  // With fail_writes_once, a name fails its first write only.
  std::set<std::string> fail_reads_of, fail_writes_of, short_reads_of;
  bool fail_writes_once = false;
  // Removing a file of these names fails with remove_errno, and so does
  // asking whether it could be removed, as a directory without write
  // permission would refuse it.
  std::set<std::string> fail_remove_of;
  int remove_errno = EACCES;
  // Listing a directory of one of these paths (as given) fails with list_errno.
  std::set<std::string> fail_list_of;
  int list_errno = EACCES;
};

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}

  FaultPlan plan;
  // What a kill does: by default the process dies at once, as a power cut
  // or SIGKILL would end a run (a test forks first). A test in one process
  // sets its own (a file system in memory can take what it holds at that
  // moment, or drop what was not synced); from then on the run goes on
  // writing nothing: every write, sync, removal, rename and creation fails
  // with EIO, so the files stay as the kill left them.
  std::function<void()> kill;
  bool killed = false;
  // Called at the first read of any file, before it is made: by then a run
  // has opened and locked its files, so a test can start another one there.
  std::function<void()> at_first_read;
  // Called before each step of a run other than a read, with its number
  // from 1 and what it is ("open PATH", "write PATH", "sync PATH", "create
  // PATH", "rename PATH", "remove PATH"): every opening of a file, write,
  // sync (of a file or a directory), creation, rename and removal. A test
  // acts there as another program would, between any two of them.
  std::function<void(long, const std::string&)> at_step;
  long steps = 0;
  void step(const std::string& what) {
    ++steps;
    if (at_step) at_step(steps, what);
  }

  long reads = 0, writes = 0, syncs = 0, removes = 0, lists = 0;
  long failed = 0;  // calls made to fail
  // Calls by the name of the file.
  std::map<std::string, long> reads_of, writes_of, removes_of;
  std::vector<std::string> events;  // "write PATH OFF LEN", "sync PATH", ...
  void log(const std::string& e) { events.push_back(e); }

  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  std::unique_ptr<File> open_read(const std::string& path, int* err) override;
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override;
  // A directory's removals count, fail and are logged as remove()'s are
  // (by the path of the directory and the name).
  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override;
  int remove(const std::string& path) override;
  int check_remove(const std::string& path) override;
  std::unique_ptr<File> create_new(const std::string& path, int* err) override;
  int rename(const std::string& from, const std::string& to) override;
  int rename_new(const std::string& from, const std::string& to) override;
  int sync_dir(const std::string& dir) override;
  int make_dir(const std::string& path) override {
    log("make directory " + path);
    return inner().make_dir(path);
  }
  int remove_dir(const std::string& path) override {
    log("remove directory " + path);
    return inner().remove_dir(path);
  }

  // Whether call number n of a kind with fail index k is to fail.
  bool hits(long n, long k) const { return k > 0 && (n == k || (plan.and_after && n > k)); }
  // The last component of a path: what the plan's names are matched with.
  static std::string name_of(const std::string& path);
  // The name's one failing write is made, where the plan fails only one.
  std::set<std::string> failed_once;
  // Whether the plan refuses to remove the file at path, asked beforehand
  // (errno set when it does).
  bool refuses_removal(const std::string& path);
  // Counts and logs a removal of path; true, with errno set, when the plan
  // (or a kill) fails it, and nothing is to be removed.
  bool removal_fails(const std::string& path);
  // After a kill: errno EIO, true.
  bool dead();

 private:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f, const std::string& path);
};

}  // namespace keldoran::test
