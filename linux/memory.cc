#include "linux/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// Under AddressSanitizer the bytes past a mapping's n up to its page end are
// poisoned: a table of its own pages is then guarded at its end as a table
// on the heap is.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELDORAN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELDORAN_ASAN 1
#endif
#if defined(KELDORAN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// Kernels from 5.14 on; older ones refuse the advice, which costs nothing.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace keldoran {

namespace {

uintptr_t page_size() {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// n rounded up to whole pages; a mapping has one at least.
size_t in_pages(size_t n) {
  return n == 0 ? page_size() : (n + page_size() - 1) & ~(page_size() - 1);
}

// Marks the bytes of a mapping past its first n as out of bounds, or (n the
// whole mapping) none, for AddressSanitizer; elsewhere does nothing.
void guard_end([[maybe_unused]] void* p, [[maybe_unused]] size_t n,
               [[maybe_unused]] size_t mapped) {
#if defined(KELDORAN_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(p, mapped);
  ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(p) + n, mapped - n);
#endif
}

}  // namespace

void prefault(void* p, size_t n) {
  const uintptr_t page = page_size();
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void clear_by_pages(void* p, size_t n) {
  const uintptr_t page = page_size();
  uint8_t* const at = static_cast<uint8_t*>(p);
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end <= begin || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) {
    std::memset(p, 0, n);
    return;
  }
  std::memset(at, 0, begin - reinterpret_cast<uintptr_t>(p));
  std::memset(reinterpret_cast<void*>(end), 0, reinterpret_cast<uintptr_t>(at + n) - end);
}

size_t mapping_size(size_t n) { return in_pages(n); }

void* map_zeroed(size_t n) {
  void* p = mmap(nullptr, in_pages(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  guard_end(p, n, in_pages(n));
  return p;
}

void* remap_zeroed(void* p, size_t old, size_t n) {
  size_t had = in_pages(old), want = in_pages(n);
  guard_end(p, had, had);
  if (want > had) {
    void* q = mremap(p, had, want, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) {
      guard_end(p, old, had);
      return nullptr;
    }
    p = q;
  }
  // The pages added come zeroed; the bytes past old in its last page are
  // cleared here, whatever was written there.
  size_t end = n < had ? n : had;
  if (end > old) std::memset(static_cast<uint8_t*>(p) + old, 0, end - old);
  guard_end(p, n, want > had ? want : had);
  return p;
}

void unmap(void* p, size_t n) {
  if (!p) return;
  guard_end(p, in_pages(n), in_pages(n));
  (void)munmap(p, in_pages(n));
}

}  // namespace keldoran
