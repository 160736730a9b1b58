#include "journal/pending.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace keldoran::journal {

size_t PendingBytes::block_of(uint64_t off) const {
  if (blocks_.empty()) return 0;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), off,
                             [](uint64_t o, const std::vector<Extent>& b) { return o < b[0].off; });
  return it == blocks_.begin() ? 0 : static_cast<size_t>(it - blocks_.begin()) - 1;
}

void PendingBytes::write(uint64_t off, const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  compact_ = false;
  const uint64_t end = off + n;
  const Extent x{off, static_cast<uint32_t>(n), static_cast<uint32_t>(pool_.size())};
  if (blocks_.empty()) {
    pool_.insert(pool_.end(), bytes, bytes + n);
    blocks_.emplace_back(1, x);
    live_ = n;
    return;
  }
  const size_t bi = block_of(off);
  std::vector<Extent>& b = blocks_[bi];
  // The first extent ending after off: the extents are disjoint and sorted,
  // so their ends are sorted too. The extents of the blocks before end at
  // or before this block's start, which is at or before off.
  auto it = std::upper_bound(b.begin(), b.end(), off,
                             [](uint64_t o, const Extent& e) { return o < e.off + e.len; });
  if (it != b.end() && it->off <= off && end <= it->off + it->len) {
    std::memcpy(pool_.data() + it->pos + (off - it->off), bytes, n);
    return;
  }
  const uint64_t next = it != b.end()             ? it->off
                        : bi + 1 < blocks_.size() ? blocks_[bi + 1][0].off
                                                  : UINT64_MAX;
  pool_.insert(pool_.end(), bytes, bytes + n);
  if (end > next) {
    // Over bytes already pending, in part: laid over them.
    lay(x);
    return;
  }
  live_ += n;
  // Clear of every pending byte: a new extent, or the one before it made
  // longer when both its offsets and its bytes follow on.
  if (it != b.begin() && (it - 1)->off + (it - 1)->len == off &&
      (it - 1)->pos + (it - 1)->len == x.pos) {
    (it - 1)->len += x.len;
    return;
  }
  if (b.size() == b.capacity()) {
    // Grown a quarter at a time, not doubled: the blocks hold most of the
    // memory of the pending changes after the bytes themselves.
    const long at = it - b.begin();
    b.reserve(std::min(2 * kBlock + 1, b.size() + b.size() / 4 + 4));
    it = b.begin() + at;
  }
  b.insert(it, x);
  if (b.size() > 2 * kBlock) {
    std::vector<Extent> low(b.begin(), b.begin() + kBlock), high(b.begin() + kBlock, b.end());
    b.swap(low);
    blocks_.insert(blocks_.begin() + static_cast<long>(bi) + 1, std::move(high));
  }
}

template <class F>
void PendingBytes::visit(uint64_t off, size_t n, F f) const {
  const uint64_t end = off + n;
  for (size_t bi = block_of(off); bi < blocks_.size() && blocks_[bi][0].off < end; ++bi) {
    const std::vector<Extent>& b = blocks_[bi];
    auto it = std::upper_bound(b.begin(), b.end(), off,
                               [](uint64_t o, const Extent& e) { return o < e.off + e.len; });
    for (; it != b.end() && it->off < end; ++it) {
      uint64_t lo = std::max(off, it->off);
      uint64_t hi = std::min(end, it->off + it->len);
      f(lo, hi, pool_.data() + it->pos + (lo - it->off));
    }
  }
}

void PendingBytes::overlay(uint8_t* buf, size_t n, uint64_t off) const {
  visit(off, n, [&](uint64_t lo, uint64_t hi, const uint8_t* bytes) {
    std::memcpy(buf + (lo - off), bytes, hi - lo);
  });
}

void PendingBytes::mark(uint8_t* mask, size_t n, uint64_t off) const {
  visit(off, n, [&](uint64_t lo, uint64_t hi, const uint8_t*) {
    std::memset(mask + (lo - off), 1, hi - lo);
  });
}

uint64_t PendingBytes::end() const {
  return blocks_.empty() ? 0 : blocks_.back().back().off + blocks_.back().back().len;
}

size_t PendingBytes::memory() const {
  size_t m = pool_.capacity() + blocks_.capacity() * sizeof(std::vector<Extent>);
  for (const std::vector<Extent>& b : blocks_) m += b.capacity() * sizeof(Extent);
  return m;
}

namespace {

// Adds an extent after the last of out, joining it to the last when both
// its offsets and its bytes follow on.
void emit(std::vector<PendingBytes::Extent>& out, const PendingBytes::Extent& x) {
  if (!out.empty() && out.back().off + out.back().len == x.off &&
      out.back().pos + out.back().len == x.pos)
    out.back().len += x.len;
  else
    out.push_back(x);
}

// The extents of old with the piece p laid over them, p winning where they
// overlap; both disjoint and ascending.
std::vector<PendingBytes::Extent> merge(const std::vector<PendingBytes::Extent>& old,
                                        const PendingBytes::Extent& p) {
  using Extent = PendingBytes::Extent;
  std::vector<Extent> out;
  out.reserve(old.size() + 2);
  const uint64_t pend = p.off + p.len;
  bool placed = false;
  for (const Extent& e : old) {
    const uint64_t end = e.off + e.len;
    if (end <= p.off || pend <= e.off) {
      if (!placed && pend <= e.off) {
        emit(out, p);
        placed = true;
      }
      emit(out, e);
      continue;
    }
    // e overlaps p: what of it lies before p, then p, then what lies after.
    if (e.off < p.off) emit(out, {e.off, static_cast<uint32_t>(p.off - e.off), e.pos});
    if (!placed) {
      emit(out, p);
      placed = true;
    }
    if (pend < end)
      emit(out, {pend, static_cast<uint32_t>(end - pend),
                 static_cast<uint32_t>(e.pos + (pend - e.off))});
  }
  if (!placed) emit(out, p);
  return out;
}

size_t live_bytes(const std::vector<PendingBytes::Extent>& b) {
  size_t live = 0;
  for (const PendingBytes::Extent& e : b) live += e.len;
  return live;
}

}  // namespace

// Lays a write over the blocks whose offsets it reaches into, cut at each
// block's start, from the last of them back; a block grown past twice
// kBlock is cut in blocks of kBlock.
void PendingBytes::lay(Extent x) {
  for (size_t bi = block_of(x.off + x.len - 1);; --bi) {
    const uint64_t start = bi == 0 ? 0 : blocks_[bi][0].off;
    Extent part = x;
    if (x.off < start) {
      const uint32_t head = static_cast<uint32_t>(start - x.off);
      part = {start, x.len - head, x.pos + head};
      x.len = head;
    }
    std::vector<Extent> merged = merge(blocks_[bi], part);
    live_ += live_bytes(merged) - live_bytes(blocks_[bi]);
    if (merged.size() <= 2 * kBlock) {
      blocks_[bi].swap(merged);
    } else {
      std::vector<std::vector<Extent>> parts;
      for (size_t k = 0; k < merged.size(); k += kBlock)
        parts.emplace_back(merged.begin() + static_cast<long>(k),
                           merged.begin() + static_cast<long>(std::min(merged.size(), k + kBlock)));
      blocks_[bi].swap(parts[0]);
      blocks_.insert(blocks_.begin() + static_cast<long>(bi) + 1,
                     std::make_move_iterator(parts.begin() + 1),
                     std::make_move_iterator(parts.end()));
    }
    if (part.off == x.off) break;
  }
  // Bytes written over leave dead bytes in the pool: copy the live ones out
  // once the dead ones outweigh a quarter of them.
  if (pool_.size() > live_ + live_ / 4 + 4096) compact();
}

// Copies every live byte into a new pool in offset order, joining extents
// that follow on.
void PendingBytes::compact() {
  if (compact_) return;
  size_t live = 0;
  for (const std::vector<Extent>& b : blocks_)
    for (const Extent& e : b) live += e.len;
  std::vector<uint8_t> pool;
  pool.reserve(live);
  // Joined across the blocks too, and cut again: each old block is let go
  // once copied.
  std::vector<std::vector<Extent>> blocks;
  for (std::vector<Extent>& b : blocks_) {
    for (const Extent& e : b) {
      std::vector<Extent>* last = blocks.empty() ? nullptr : &blocks.back();
      if (last && last->back().off + last->back().len == e.off) {
        last->back().len += e.len;
      } else {
        if (!last || last->size() >= kBlock) {
          blocks.emplace_back();
          blocks.back().reserve(kBlock);
          last = &blocks.back();
        }
        last->push_back({e.off, e.len, static_cast<uint32_t>(pool.size())});
      }
      pool.insert(pool.end(), pool_.begin() + e.pos, pool_.begin() + e.pos + e.len);
    }
    std::vector<Extent>().swap(b);
  }
  blocks_.swap(blocks);
  pool_.swap(pool);
  live_ = live;
  compact_ = true;
}

namespace {

// A file opened through PendingFileSystem. It answers every call itself, not
// through ForwardingFile: what it holds and how long it is are the real
// file's with the pending bytes over them, so a call added to File must be
// answered here with them in mind.
class PendingFile final : public File {
 public:
  // A file opened for reading reads the pending bytes too, and refuses to
  // write as a read-only descriptor does.
  PendingFile(std::shared_ptr<PendingFileSystem::Changed> c, bool writable)
      : c_(std::move(c)), writable_(writable) {}

  ssize_t read_at(void* buf, size_t n, uint64_t off) override {
    ssize_t got = c_->real->read_at(buf, n, off);
    if (got < 0) return got;
    // A read that stopped at the real end of the file goes on over bytes
    // written past it, as it would after the writes.
    uint64_t want = static_cast<uint64_t>(got);
    if (got > 0) {
      PendingFileSystem::Changed::Seen& s = c_->seen[c_->seen_next];
      c_->seen_next ^= 1;
      s.off = off;
      s.bytes.assign(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + got);
    }
    uint64_t pend = c_->bytes.end();
    if (want < n && pend > off + want) {
      int64_t len = c_->real->length();
      if (len >= 0 && off + want >= static_cast<uint64_t>(len)) {
        uint64_t upto = std::min<uint64_t>(off + n, pend);
        std::memset(static_cast<uint8_t*>(buf) + want, 0, upto - off - want);
        want = upto - off;
      }
    }
    c_->bytes.overlay(static_cast<uint8_t*>(buf), want, off);
    return static_cast<ssize_t>(want);
  }
  ssize_t write_at(const void* buf, size_t n, uint64_t off) override {
    if (!writable_) {
      errno = EBADF;
      return -1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    for (const auto& s : c_->seen)
      if (s.off <= off && off + n <= s.off + s.bytes.size()) {
        write_changes(p, n, off, s.bytes.data() + (off - s.off));
        return static_cast<ssize_t>(n);
      }
    c_->bytes.write(off, p, n);
    return static_cast<ssize_t>(n);
  }
  int64_t length() override {
    int64_t len = c_->real->length();
    if (len < 0) return len;
    return std::max<int64_t>(len, static_cast<int64_t>(c_->bytes.end()));
  }
  // The commit syncs what it writes; nothing is written before it.
  int sync() override { return 0; }
  int identify(FileId* id) override {
    *id = c_->id;
    return 0;
  }
  // The real file's: the pending bytes are not in it yet.
  int stamp(FileStamp* s) override { return c_->real->stamp(s); }
  // The lock is the real file's: the one open file every opening of it shares.
  int lock(bool exclusive) override { return c_->real->lock(exclusive); }

 private:
  // Keeps of a write over known real bytes only the bytes that differ from
  // them or lie over bytes already pending; short runs of others between
  // them are kept too, so that the extents stay few.
  void write_changes(const uint8_t* p, size_t n, uint64_t off, const uint8_t* real) {
    constexpr size_t kGap = 16;
    mask_.assign(n, 0);
    c_->bytes.mark(mask_.data(), n, off);
    const uint8_t* pending = mask_.data();
    auto keep = [&](size_t k) { return p[k] != real[k] || pending[k]; };
    // The first byte kept at or after k, n when none is; eight bytes at a
    // time where they are the same as the real ones and none is pending.
    auto next_kept = [&](size_t k) {
      for (uint64_t x, y, m; k + 8 <= n; k += 8) {
        std::memcpy(&x, p + k, 8);
        std::memcpy(&y, real + k, 8);
        std::memcpy(&m, pending + k, 8);
        if ((x ^ y) | m) break;
      }
      while (k < n && !keep(k)) ++k;
      return k;
    };
    for (size_t k = next_kept(0); k < n;) {
      size_t last = k, next;
      while ((next = next_kept(last + 1)) < n && next - last <= kGap) last = next;
      c_->bytes.write(off + k, p + k, last + 1 - k);
      k = next;
    }
  }

  std::shared_ptr<PendingFileSystem::Changed> c_;
  bool writable_;
  std::vector<uint8_t> mask_;  // which bytes of a write are pending already
};

// A path as (directory, name): "a//b/" and "./a/b" alike give ("a", "b").
std::pair<std::string, std::string> split(const std::string& path) {
  std::string p;
  for (char c : path) {
    if (c == '/' && !p.empty() && p.back() == '/') continue;
    p += c;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  while (p.rfind("./", 0) == 0) p.erase(0, 2);
  size_t s = p.rfind('/');
  if (s == std::string::npos) return {"", p};
  return {s == 0 ? "/" : p.substr(0, s), p.substr(s + 1)};
}

}  // namespace

std::unique_ptr<File> PendingFileSystem::open_update(const std::string& path, int* err) {
  std::unique_ptr<File> f = inner().open_update(path, err);
  if (!f) return nullptr;
  FileId id;
  if (f->identify(&id) != 0) {
    *err = errno;
    return nullptr;
  }
  std::shared_ptr<Changed>& c = files_[id];
  if (!c) {
    c = std::make_shared<Changed>();
    c->id = id;
    c->path = path;
    c->real = std::move(f);
    order_.push_back(c.get());
  }
  return std::make_unique<PendingFile>(c, true);
}

std::unique_ptr<File> PendingFileSystem::open_read(const std::string& path, int* err) {
  std::unique_ptr<File> f = inner().open_read(path, err);
  if (!f) return nullptr;
  FileId id;
  if (f->identify(&id) != 0) {
    *err = errno;
    return nullptr;
  }
  // A file this run wrote is read as the writes left it.
  auto it = files_.find(id);
  if (it == files_.end()) return f;
  return std::make_unique<PendingFile>(it->second, false);
}

bool PendingFileSystem::deleted(const std::string& path) const {
  return std::binary_search(deleted_.begin(), deleted_.end(), split(path));
}

bool PendingFileSystem::exists(const std::string& path) {
  return !deleted(path) && inner().exists(path);
}

bool PendingFileSystem::is_regular(const std::string& path) {
  return !deleted(path) && inner().is_regular(path);
}

bool PendingFileSystem::list(const std::string& dir, std::vector<DirEntry>* entries) {
  std::vector<DirEntry> all;
  if (!inner().list(dir, &all)) return false;
  std::string d = split(dir + "/x").first;
  for (DirEntry& e : all)
    if (!std::binary_search(deleted_.begin(), deleted_.end(), std::make_pair(d, e.name)))
      entries->push_back(std::move(e));
  return true;
}

int PendingFileSystem::check_remove_at(const std::pair<std::string, std::string>& entry,
                                       FileStamp* s) {
  if (std::binary_search(deleted_.begin(), deleted_.end(), entry)) {
    errno = ENOENT;
    return -1;
  }
  auto [it, added] = dirs_.try_emplace(entry.first);
  std::pair<std::unique_ptr<Directory>, int>& dir = it->second;
  if (added) dir.first = inner().open_dir(entry.first, &dir.second);
  if (!dir.first) {
    errno = dir.second;
    return -1;
  }
  return dir.first->check_remove(entry.second, s);
}

int PendingFileSystem::check_remove(const std::string& path) {
  FileStamp s;
  return check_remove_at(split(path), &s);
}

// The deletion is decided now, so that a file that cannot be removed is
// reported as such at once and never holds up the rest of the commit.
int PendingFileSystem::remove(const std::string& path) {
  auto key = split(path);
  FileStamp s;
  if (check_remove_at(key, &s) != 0) return -1;
  deleted_.insert(std::lower_bound(deleted_.begin(), deleted_.end(), key), key);
  deleted_paths_.push_back(path);
  deleted_stamps_.push_back(s);
  return 0;
}

std::unique_ptr<Directory> PendingFileSystem::open_dir(const std::string&, int* err) {
  *err = ENOTSUP;
  return nullptr;
}

std::vector<PendingFileSystem::Changed*> PendingFileSystem::changed() {
  std::vector<Changed*> out;
  for (Changed* c : order_)
    if (!c->bytes.empty() || c->named) out.push_back(c);
  return out;
}

bool PendingFileSystem::name_in_commit(const FileId& id) {
  auto it = files_.find(id);
  if (it == files_.end()) return false;
  it->second->named = true;
  return true;
}

bool PendingFileSystem::nothing_pending() {
  return changed().empty() && deleted_paths_.empty() && moves_.empty();
}

size_t PendingFileSystem::memory() const {
  size_t m = 0;
  for (const Changed* c : order_) m += c->bytes.memory();
  return m;
}

}  // namespace keldoran::journal
