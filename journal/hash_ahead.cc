#include "journal/hash_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <system_error>
#include <vector>

#include "journal/codec.h"

namespace keldoran::journal {

bool hash_file(File& f, uint64_t length, uint64_t* out, const std::atomic<bool>* stop) {
  std::vector<uint8_t> buf(64 * 1024);
  Hash h;
  for (uint64_t off = 0; off < length;) {
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    ssize_t got = f.read_at(buf.data(), std::min<uint64_t>(buf.size(), length - off), off);
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;  // shorter than it was a moment ago
      return false;
    }
    h.add(buf.data(), static_cast<size_t>(got));
    off += static_cast<uint64_t>(got);
  }
  *out = h.value();
  return true;
}

HashAhead::HashAhead(std::shared_ptr<File> f) : f_(std::move(f)), length_(f_->length()) {
  if (length_ < 0) return;
  // The thread starts with every signal blocked, as it is made with them so.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread(
        [this] { ok_ = hash_file(*f_, static_cast<uint64_t>(length_), &hash_, &stop_); });
  } catch (const std::system_error&) {
    // No thread to be had: the commit hashes the file itself.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

HashAhead::~HashAhead() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool HashAhead::take(uint64_t length, uint64_t* out) {
  if (!thread_.joinable()) return false;
  thread_.join();
  if (!ok_ || static_cast<uint64_t>(length_) != length) return false;
  *out = hash_;
  return true;
}

}  // namespace keldoran::journal
