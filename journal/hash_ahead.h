// The hash of a whole file, for the journal's entry of the file: taken by
// the commit, or ahead of it on a thread of its own.
//
// A fix run holds its writes back until the commit, and the commit's
// journal begins with the hash of each changed file's whole content before
// the run. Hashing a full header file is some 10 ms of work that cannot be
// split (every byte waits for the one before), and it lay on the commit's
// path. HashAhead takes it from the moment the run opens the file, while
// the passes run: nothing of the run reaches the file before the commit,
// so the hash taken then is the hash of the content the commit finds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "linux/file.h"

namespace keldoran::journal {

// The hash of a file's first length bytes (its whole content); false on a
// read error, or when the file is shorter. With stop, false as soon as it
// is set.
bool hash_file(File& f, uint64_t length, uint64_t* out, const std::atomic<bool>* stop = nullptr);

class HashAhead {
 public:
  // Starts hashing f as long as it is now. The thread blocks every signal,
  // so that a signal meant for the run is taken by the run.
  explicit HashAhead(std::shared_ptr<File> f);
  // Stops the hash where it is, and waits for the thread.
  ~HashAhead();
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  // Waits for the hash; true with *out set when it was taken of exactly
  // length bytes. False when it could not be (a read error, no thread, the
  // file of another length now): the caller then hashes the file itself.
  bool take(uint64_t length, uint64_t* out);

 private:
  std::shared_ptr<File> f_;
  int64_t length_ = -1;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  uint64_t hash_ = 0;
  std::thread thread_;
};

}  // namespace keldoran::journal
