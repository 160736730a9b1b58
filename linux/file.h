// The platform layer: everything the checker asks of the operating system.
//
// Data files are reached through File (positional reads and writes, length,
// sync, a lock); directories through FileSystem. The POSIX implementation is the one
// the program uses; tests put a fake or a fault-injecting wrapper in its place.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldoran {

// Which file an open descriptor is, whatever name it was opened by.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// What says that a file is still the one seen before, unchanged since:
// which file it is, its length, and the times of its last change of content
// (mtime) and of any change (ctime), in nanoseconds. Every write moves both
// times, to the clock's resolution, whoever makes it.
struct FileStamp {
  FileId id;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

class File {
 public:
  virtual ~File() = default;
  // Both return the number of bytes moved, or -1 with errno set.
  virtual ssize_t read_at(void* buf, size_t n, uint64_t off) = 0;
  virtual ssize_t write_at(const void* buf, size_t n, uint64_t off) = 0;
  // Length in bytes, or -1 with errno set.
  virtual int64_t length() = 0;
  // Flush written data to stable storage; 0 or -1 with errno set.
  virtual int sync() = 0;
  // The device and inode of the open file; 0 or -1 with errno set.
  virtual int identify(FileId* id) = 0;
  // The open file's stamp, from one look at it; 0 or -1 with errno set.
  virtual int stamp(FileStamp* s) = 0;
  // Locks the whole file without waiting, shared or exclusive, in both of
  // the ways other programs may lock it: flock() and an open-file-description
  // record lock. Held by this open file until it is closed or the process
  // ends; nothing is written anywhere. 0, or -1 with errno set: see
  // lock_in_use for a lock another holds, any other value (ENOLCK,
  // EOPNOTSUPP) means the file system cannot lock.
  virtual int lock(bool exclusive) = 0;
};

// The errno values of a lock refused because another open file holds one.
inline bool lock_in_use(int err) { return err == EWOULDBLOCK || err == EAGAIN || err == EACCES; }

// What a directory's listing says an entry is (a link as a link, not what
// it leads to). kUnknown where the file system does not say: the entry
// must then be looked at to be known.
enum class EntryType : uint8_t { kUnknown, kRegular, kDirectory, kLink, kOther };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::kUnknown;
};

// A directory held open, for the many entries a run takes away from one
// directory: its path is resolved, its permissions read and the effective
// user learnt once, and each call names an entry in it.
class Directory {
 public:
  virtual ~Directory() = default;
  // The stamp of the file the entry of that name is, links not followed:
  // 0, or -1 with errno set.
  virtual int stamp(const std::string& name, FileStamp* s) = 0;
  // Whether remove(name) would be allowed now, as FileSystem::check_remove
  // tells it (the permissions as they were when the directory was opened),
  // and the stamp of the file the entry is: 0, or -1 with errno set.
  virtual int check_remove(const std::string& name, FileStamp* s) = 0;
  // Removes the entry (never a directory): 0, or -1 with errno set.
  virtual int remove(const std::string& name) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading and writing; never creates or
  // truncates it. On failure returns null with *err set to an errno value.
  virtual std::unique_ptr<File> open_update(const std::string& path, int* err) = 0;
  // Opens an existing file for reading only: a check that repairs nothing
  // needs no write permission, and no write can reach the file through it.
  // On failure returns null with *err set to an errno value.
  virtual std::unique_ptr<File> open_read(const std::string& path, int* err) = 0;
  // open_update for a run that repairs, open_read for one that only reports.
  std::unique_ptr<File> open_for(bool update, const std::string& path, int* err) {
    return update ? open_update(path, err) : open_read(path, err);
  }
  // True when an entry of that name exists (of any kind; links not followed).
  virtual bool exists(const std::string& path) = 0;
  // The entries of a directory, without "." and "..", with their types as
  // the listing gives them; false when it cannot be read. Throws
  // std::bad_alloc when the memory to read it cannot be had.
  virtual bool list(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  // True when the path is a regular file, following symbolic links.
  virtual bool is_regular(const std::string& path) = 0;
  // Removes a file: 0, or -1 with errno set.
  virtual int remove(const std::string& path) = 0;
  // Whether remove(path) would be allowed now: the entry exists, and the
  // directory grants write and search permission to the effective ids and,
  // when it is sticky, they own the file or the directory. 0, or -1 with
  // errno set to the reason remove would give.
  virtual int check_remove(const std::string& path) = 0;
  // Opens a directory ("" the current one) for the calls of Directory; null
  // with *err set when it cannot be had.
  virtual std::unique_ptr<Directory> open_dir(const std::string& path, int* err) = 0;
  // Whether a new entry can be made in a directory ("" the current one):
  // write and search permission for the effective ids. 0 or -1 with errno.
  virtual int check_create(const std::string& dir) = 0;
  // Creates a file that must not exist yet (mode 0600); null with *err set.
  virtual std::unique_ptr<File> create_new(const std::string& path, int* err) = 0;
  // Renames within one file system: 0, or -1 with errno set.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Renames to a name that must not exist yet, never replacing an entry
  // of that name whenever it was made: 0, or -1 with errno set (EEXIST,
  // the entry left as it was). Where the new name already is the same file
  // (such a move cut short between link and removal), the old name goes.
  virtual int rename_new(const std::string& from, const std::string& to) = 0;
  // Puts a directory's entries on stable storage ("" the current one).
  virtual int sync_dir(const std::string& dir) = 0;
  // Makes a directory (mode 0700) that must not exist yet: 0, or -1 with
  // errno set.
  virtual int make_dir(const std::string& path) = 0;
  // Removes a directory that holds nothing: 0, or -1 with errno set
  // (ENOTEMPTY when anything is left in it).
  virtual int remove_dir(const std::string& path) = 0;
  // The path made absolute against the current directory (text only; no
  // link is followed), so that a later run from elsewhere finds the file.
  virtual std::string absolute(const std::string& path) = 0;
  // The device and inode of what path names, symbolic links followed (a
  // directory too), without opening it: 0, or -1 with errno set.
  virtual int identify(const std::string& path, FileId* id) = 0;
};

// The real thing, on POSIX calls.
FileSystem& posix_file_system();

}  // namespace keldoran
