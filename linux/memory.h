// Memory of the process, as the platform gives it.
#pragma once

#include <cstddef>

namespace keldoran {

// Makes the pages that lie wholly within bytes [p, p + n) resident and
// writable now, in one call, where the kernel can; else does nothing (they
// are then faulted in one by one as they are first written).
void prefault(void* p, size_t n);

// Sets the n bytes at p to zero, those in pages wholly within them by
// giving the pages back to the kernel, which maps them in zeroed when they
// are next touched: a table cleared so costs no memory, and no time, until
// it is used. p is private memory of the process (its heap or a mapping of
// its own), never memory shared with another.
void clear_by_pages(void* p, size_t n);

// n bytes of zeros in pages of their own (one page at least), straight from
// the kernel: nothing needs to clear them. Null when they cannot be had.
void* map_zeroed(size_t n);

// The bytes that memory of map_zeroed of n bytes spans: n rounded up to
// whole pages, one page at least. All of them are the process's own.
size_t mapping_size(size_t n);

// Memory of map_zeroed grown from old bytes to n, its bytes kept and the
// ones added zero. The pages are moved, not copied, when they cannot grow
// where they lie. Null when the memory cannot be had; p is then as it was.
void* remap_zeroed(void* p, size_t old, size_t n);

// Gives back memory of map_zeroed (or remap_zeroed) of n bytes.
void unmap(void* p, size_t n);

}  // namespace keldoran
