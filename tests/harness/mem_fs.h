// The file system in memory, for the fuzz target and fast tests: files are
// byte vectors under relative paths, directories a set of names ("" is the
// current directory). Behaves as the POSIX one does for the calls the
// checker makes: opening never creates, a directory cannot be opened, a
// file opened for reading refuses writes (EBADF), a listing leaves out "."
// and "..". Faults come from a plan put over it (faulty_fs.h).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran::test {

class MemFileSystem : public FileSystem {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> dirs{""};
  // Files that may be read but not written, as if their mode forbade it:
  // open_update fails with EACCES, open_read succeeds.
  std::set<std::string> read_only;
  // Locks hold nothing here: lock() of a file named in lock_errno fails with
  // that errno (EWOULDBLOCK as if another run held it, ENOLCK as a file
  // system that cannot lock); every lock asked for is logged as "PATH
  // shared" or "PATH exclusive".
  std::map<std::string, int> lock_errno;
  std::vector<std::string> locks;
  // Files that read on past their end for this many bytes more (zeros), as
  // one written to during the run or a device would: their length stays
  // what their bytes are.
  std::map<std::string, uint64_t> reads_on;

  // "a//b/" -> "a/b".
  static std::string norm(const std::string& p);

  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  std::unique_ptr<File> open_read(const std::string& path, int* err) override;
  bool exists(const std::string& path) override;
  // Files are listed as regular ones and directories as such, but for a
  // directory named in untyped: its entries come without a type.
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override;
  std::set<std::string> untyped;
  bool is_regular(const std::string& path) override { return files.count(norm(path)) > 0; }
  int remove(const std::string& path) override;
  int check_remove(const std::string& path) override;
  // A directory's calls on the paths of its entries.
  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override;
  int check_create(const std::string& dir) override;
  std::unique_ptr<File> create_new(const std::string& path, int* err) override;
  int rename(const std::string& from, const std::string& to) override;
  int rename_new(const std::string& from, const std::string& to) override;
  int sync_dir(const std::string& dir) override;
  int make_dir(const std::string& path) override;
  int remove_dir(const std::string& path) override;
  std::string absolute(const std::string& path) override { return path; }
  // A file's inode, or a directory's own number (on device 2).
  int identify(const std::string& path, FileId* id) override;

  // Crash mode, for proving the order of a commit's writes and syncs. Once
  // started, what is on stable storage is kept apart from what the calls
  // see: a file's bytes reach it when the file is synced, a directory's
  // entries (created, removed, renamed) when the directory is. The
  // crash_at-th write, rename or sync from the start throws Crash instead
  // of being made (0: never); crash() then leaves only what had reached
  // stable storage, as a machine that lost its power would find it.
  struct Crash {};
  void start_crash_mode(long crash_at);
  void crash();
  long crash_ops = 0;  // writes, renames and syncs made since the start

  // For the files: counts one write, rename or sync, and throws at the
  // chosen one; notes a file's bytes as synced.
  void crash_point();
  void synced(const std::string& path);
  // A file's inode number: the same for the file whatever happens to the
  // maps, gone with its last name.
  long inode(const std::string& path);
  // A file's times, as a count of its changes: every write through a File
  // moves them, as does touch(). A test that changes files[] directly and
  // calls touch() acts as another program's write; without touch(), as one
  // made within the same tick of the clock.
  void touch(const std::string& path);
  long changes(const std::string& path);
  // The name a file of that inode has now; "" when it has none.
  std::string path_of(long ino) const;

 private:
  std::unique_ptr<File> open(const std::string& path, bool update, int* err);

  bool crash_mode_ = false;
  long crash_at_ = 0;
  long next_ino_ = 1;
  std::map<std::string, long> ino_;                 // live names and their inodes
  std::map<long, long> changes_;                    // by inode
  std::map<std::string, long> disk_names_;          // names on stable storage
  std::map<long, std::vector<uint8_t>> disk_data_;  // bytes on stable storage
};

}  // namespace keldoran::test
