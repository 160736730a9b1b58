// Memory of the process, as the platform gives it.
#pragma once

#include <cstddef>

namespace keldoran {

// Makes the pages that lie wholly within bytes [p, p + n) resident and
// writable now, in one call, where the kernel can; else does nothing (they
// are then faulted in one by one as they are first written).
void prefault(void* p, size_t n);

}  // namespace keldoran
