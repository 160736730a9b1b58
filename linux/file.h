// The platform layer: everything the checker asks of the operating system.
//
// Data files are reached through File (positional reads and writes, length,
// sync); directories through FileSystem. The POSIX implementation is the one
// the program uses; tests put a fake or a fault-injecting wrapper in its place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldoran {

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
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading and writing; never creates or
  // truncates it. On failure returns null with *err set to an errno value.
  virtual std::unique_ptr<File> open_update(const std::string& path, int* err) = 0;
  // True when an entry of that name exists (of any kind; links not followed).
  virtual bool exists(const std::string& path) = 0;
  // The names in a directory, without "." and ".."; false when it cannot be read.
  virtual bool list(const std::string& dir, std::vector<std::string>* names) = 0;
  // True when the path is a regular file, following symbolic links.
  virtual bool is_regular(const std::string& path) = 0;
  // Removes a file: 0, or -1 with errno set.
  virtual int remove(const std::string& path) = 0;
};

// The real thing, on POSIX calls.
FileSystem& posix_file_system();

}  // namespace keldoran
