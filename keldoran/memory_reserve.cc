#include "keldoran/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace keldoran {

namespace {

// Under the heap's mapping threshold (main.cc), so that the block comes
// back into the heap, where the small allocations of an unwinding run are
// made, rather than to the system.
constexpr size_t kReserve = 48 * 1024;
void* reserve = nullptr;

void give_back_reserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void hold_memory_reserve() {
  reserve = std::malloc(kReserve);
  if (reserve) std::set_new_handler(give_back_reserve);
}

}  // namespace keldoran
