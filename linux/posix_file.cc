// POSIX implementation of the platform layer: pread/pwrite on a descriptor
// opened O_RDWR (fix mode) or O_RDONLY (report mode), never with O_CREAT or
// O_TRUNC, so a data file is never created, shortened or moved by opening it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "linux/file.h"
#include "linux/lock.h"
#include "linux/rename_new.h"

namespace keldoran {
namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r =
          ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }

  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                           static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) {
        errno = EIO;
        return -1;
      }
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }

  int64_t length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  int sync() override { return ::fsync(fd_); }

  int identify(FileId* id) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    id->dev = static_cast<uint64_t>(st.st_dev);
    id->ino = static_cast<uint64_t>(st.st_ino);
    return 0;
  }

  int stamp(FileStamp* s) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    *s = stamp_of(st);
    return 0;
  }

  int lock(bool exclusive) override { return lock_whole_file(fd_, exclusive); }

 private:
  int fd_;
};

// Opens with O_NONBLOCK, so that a FIFO (or a device) named like a data file
// cannot hold the open for ever waiting for a writer, then clears it again:
// the reads and writes that follow wait as on any regular file.
int open_data(const std::string& path, int flags, int* err) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  // A directory can be opened on some systems; reading it fails anyway, but
  // refuse it here so the failure is reported as "Can't open".
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0)
    e = errno;
  else if (S_ISDIR(st.st_mode))
    e = EISDIR;
  else if (int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
    e = errno;
  if (e != 0) {
    ::close(fd);
    *err = e;
    return -1;
  }
  return fd;
}

// A directory held by an O_PATH descriptor, which takes no permission on
// the directory itself (one that grants write and search but not read can
// still have entries removed), and is never followed if a link is put in
// the directory's place later: every call names an entry of the directory
// that was opened.
class PosixDirectory final : public Directory {
 public:
  PosixDirectory(int fd, const struct stat& st, int access_err)
      : fd_(fd), st_(st), access_err_(access_err), euid_(::geteuid()) {}
  ~PosixDirectory() override { ::close(fd_); }

  int stamp(const std::string& name, FileStamp* s) override {
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    *s = stamp_of(st);
    return 0;
  }

  int check_remove(const std::string& name, FileStamp* s) override {
    struct stat file;
    if (::fstatat(fd_, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISDIR(file.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (access_err_ != 0) {
      errno = access_err_;
      return -1;
    }
    // In a sticky directory only the owner of the file or of the directory
    // (or the superuser) may remove it.
    if ((st_.st_mode & S_ISVTX) && euid_ != 0 && euid_ != file.st_uid && euid_ != st_.st_uid) {
      errno = EPERM;
      return -1;
    }
    *s = stamp_of(file);
    return 0;
  }

  int remove(const std::string& name) override { return ::unlinkat(fd_, name.c_str(), 0); }

 private:
  int fd_;
  struct stat st_;
  int access_err_;  // errno of the write and search permission check, or 0
  uid_t euid_;
};

// The type a listing gives an entry.
EntryType entry_type(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return EntryType::kRegular;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK:
      return EntryType::kLink;
    case DT_UNKNOWN:
      return EntryType::kUnknown;
    default:
      return EntryType::kOther;
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open_update(const std::string& path, int* err) override {
    int fd = open_data(path, O_RDWR, err);
    return fd < 0 ? nullptr : std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> open_read(const std::string& path, int* err) override {
    int fd = open_data(path, O_RDONLY, err);
    return fd < 0 ? nullptr : std::make_unique<PosixFile>(fd);
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  bool list(const std::string& dir, std::vector<DirEntry>* entries) override {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    // The C library could not have the memory to read it with: no fault of
    // the directory's, and the run ends as for any allocation that fails.
    if (!d && errno == ENOMEM) throw std::bad_alloc();
    if (!d) return false;
    while (struct dirent* e = ::readdir(d.get())) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      entries->push_back({std::move(n), entry_type(e->d_type)});
    }
    return true;
  }

  bool is_regular(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  int remove(const std::string& path) override { return ::unlink(path.c_str()); }

  int check_remove(const std::string& path) override {
    int err = 0;
    std::unique_ptr<Directory> d = open_dir(dir_of(path), &err);
    if (!d) {
      errno = err;
      return -1;
    }
    FileStamp s;
    return d->check_remove(path.substr(path.rfind('/') + 1), &s);
  }

  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override {
    const char* p = path.empty() ? "." : path.c_str();
    int fd = ::open(p, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *err = errno;
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      *err = errno;
      ::close(fd);
      return nullptr;
    }
    int access_err = check_create(path) == 0 ? 0 : errno;
    return std::make_unique<PosixDirectory>(fd, st, access_err);
  }

  int check_create(const std::string& dir) override {
    return ::faccessat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), W_OK | X_OK, AT_EACCESS);
  }

  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *err = errno;
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }

  int rename_new(const std::string& from, const std::string& to) override {
    return rename_without_replace(from, to);
  }

  int make_dir(const std::string& path) override { return ::mkdir(path.c_str(), 0700); }
  int remove_dir(const std::string& path) override { return ::rmdir(path.c_str()); }

  int sync_dir(const std::string& dir) override {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    errno = e;
    return r;
  }

  int identify(const std::string& path, FileId* id) override {
    struct stat st;
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return -1;
    id->dev = static_cast<uint64_t>(st.st_dev);
    id->ino = static_cast<uint64_t>(st.st_ino);
    return 0;
  }

  std::string absolute(const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return path;
    std::string cwd = buf;
    if (cwd.back() != '/') cwd += '/';
    return cwd + path;
  }

 private:
  // The directory part of a path: "" for a bare name, "/" for one in the root.
  static std::string dir_of(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos) return "";
    return s == 0 ? "/" : path.substr(0, s);
  }
};

}  // namespace

FileSystem& posix_file_system() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace keldoran
