// A fix run's changes, held back until the commit.
//
// PendingFileSystem stands between the passes and the real file system. A
// write to a file opened through it lands in memory; a deletion is checked
// and noted. Every read still goes to the real file first (so read errors
// and short reads show exactly as they would) and then has the pending bytes
// laid over it, so the passes see the base as if every change had been made.
// Nothing reaches the disk until the driver commits (journal/commit.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal/format.h"
#include "linux/forwarding_fs.h"

namespace keldoran::journal {

// The bytes written to one file, newest over oldest. A damaged full base
// makes some 38,000 small writes: they are kept as extents over one pool of
// bytes, in flat arrays sorted by offset and cut into blocks of a hundred
// or so, so that a write moves only the extents after it in its block and
// no array is ever copied whole. No node is allocated per write: a write
// clear of every pending byte is one more extent in its block, one that
// falls within an extent is copied over its bytes in place, and only one
// that reaches over pending bytes in part has its blocks merged anew.
// A plain ordered map of extents, a node and its bytes per extent, is the
// simpler store, but on that base it raised the peak memory of a fix run
// by 2.3 MiB (3.3 MiB to 5.6 MiB) and its time by 15%.
class PendingBytes {
 public:
  struct Extent {
    uint64_t off;
    uint32_t len;
    uint32_t pos;  // where its bytes start in the pool
  };

  void write(uint64_t off, const uint8_t* bytes, size_t n);
  // Lays the pending bytes within [off, off + n) over buf.
  void overlay(uint8_t* buf, size_t n, uint64_t off) const;
  // Sets mask[k] to 1 where byte off + k is pending (leaves the others).
  void mark(uint8_t* mask, size_t n, uint64_t off) const;
  // One past the last pending byte; 0 when nothing is pending.
  uint64_t end() const;
  bool empty() const { return blocks_.empty(); }
  // The pending ranges in ascending order of offset, adjacent ones joined:
  // calls f(off, bytes, len) for each.
  template <class F>
  void for_each_range(F f) {
    compact();
    for (const std::vector<Extent>& b : blocks_)
      for (const Extent& e : b) f(e.off, pool_.data() + e.pos, e.len);
  }
  // Bytes held, the unused capacity of the arrays included.
  size_t memory() const;

 private:
  static constexpr size_t kBlock = 64;  // extents a block is cut at twice this
  // Calls f(lo, hi, bytes) for each stretch [lo, hi) of pending bytes
  // within [off, off + n), in order, bytes holding the byte at lo.
  template <class F>
  void visit(uint64_t off, size_t n, F f) const;
  // Lays x, whose bytes are in the pool, over the blocks.
  void lay(Extent x);
  void compact();
  // The block whose offsets take in off: the last one starting at or before
  // it (the first when none does); blocks_.size() when there are none.
  size_t block_of(uint64_t off) const;

  bool compact_ = true;  // nothing written since the last compact()
  size_t live_ = 0;      // bytes the blocks' extents hold
  std::vector<uint8_t> pool_;
  std::vector<std::vector<Extent>> blocks_;  // each disjoint, ascending, none empty
};

class PendingFileSystem final : public ForwardingFileSystem {
 public:
  // A file written in this run, however many times and by whatever name it
  // was opened.
  struct Changed {
    FileId id;
    std::string path;            // as first opened
    std::shared_ptr<File> real;  // kept open for the commit
    PendingBytes bytes;
    // Named by the commit even with no pending byte (see name_in_commit).
    bool named = false;
    // The last two real reads, before any pending byte was laid over them:
    // a write over bytes just read keeps only what it changes (most writes
    // rewrite a whole record or directory block for a field or two).
    struct Seen {
      uint64_t off = 0;
      std::vector<uint8_t> bytes;
    } seen[2];
    int seen_next = 0;
  };

  explicit PendingFileSystem(FileSystem& real) : ForwardingFileSystem(real) {}

  // Every call that reads a file or shows a name sees the pending changes.
  // The others (making files and directories, renaming, syncing) are the
  // commit's and the run's own bookkeeping and pass on as they are; a call
  // added to FileSystem that shows names or contents is overridden here.
  std::unique_ptr<File> open_update(const std::string& path, int* err) override;
  std::unique_ptr<File> open_read(const std::string& path, int* err) override;
  bool exists(const std::string& path) override;
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override;
  bool is_regular(const std::string& path) override;
  // A deletion is checked through the directory, opened once for all the
  // deletions in it, and the file its name leads to noted.
  int remove(const std::string& path) override;
  int check_remove(const std::string& path) override;
  // Not had: a run's deletions go through remove(), held back to the
  // commit, which opens the real directories itself. ENOTSUP.
  std::unique_ptr<Directory> open_dir(const std::string& path, int* err) override;

  // What the commit is to do: the files with pending bytes or named, in
  // the order first opened, and the deletions, in the order made (paths as
  // given), with the stamp of the file each name led to when it was
  // decided.
  std::vector<Changed*> changed();
  // Has the commit name the file of that id, opened for update through
  // this one, though nothing of it may change: a run with an undo file and
  // something to commit names its header file, so that the undo finds the
  // base (its lock, its journal) even when the run only moved enclosure
  // files aside. False when no such file was opened through this one.
  bool name_in_commit(const FileId& id);
  const std::vector<std::string>& deletions() const { return deleted_paths_; }
  const std::vector<FileStamp>& deleted_files() const { return deleted_stamps_; }
  // Renames the commit is to make after the changes (an undo putting kept
  // files back).
  void add_move(const std::string& from, const std::string& to) { moves_.push_back({from, to}); }
  const std::vector<Contents::Move>& moves() const { return moves_; }
  bool nothing_pending();
  // Bytes held for the pending changes.
  size_t memory() const;

  FileSystem& real() { return inner(); }

 private:
  bool deleted(const std::string& path) const;
  // check_remove through the directory held for the entry's; its file's
  // stamp in *s.
  int check_remove_at(const std::pair<std::string, std::string>& entry, FileStamp* s);

  std::map<FileId, std::shared_ptr<Changed>> files_;
  std::vector<Changed*> order_;
  // Deleted entries as (directory, name), the directory without a
  // trailing "/" ("" the current one), sorted.
  std::vector<std::pair<std::string, std::string>> deleted_;
  std::vector<std::string> deleted_paths_;
  std::vector<FileStamp> deleted_stamps_;
  // The directories deletions were checked in, each opened once; null for
  // one that could not be had, with the errno it gave.
  std::map<std::string, std::pair<std::unique_ptr<Directory>, int>> dirs_;
  std::vector<Contents::Move> moves_;
};

}  // namespace keldoran::journal
