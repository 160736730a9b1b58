/*
 * Backs a Run made by new with zeroed pages of its own.
 */
#include "model/context.h"

#include <new>

#include "linux/memory.h"

namespace keldoran {

void* Run::operator new(size_t n) {
  void* p = map_zeroed(n);
  if (!p) throw std::bad_alloc();
  prefault(p, n);
  return p;
}

// unmap needs the size mapped, to span the same pages.
void Run::operator delete(void* p, size_t n) { unmap(p, n); }

}  // namespace keldoran
