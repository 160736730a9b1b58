// Clearing the enclosure bit of one header record on disk.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

// Clears HF_ENCLOSED in header record a, every other byte written back as
// read, the header file position kept. Prints and counts nothing. True when
// written; false (errno set, nothing written) otherwise.
bool clear_enclosed(Run& r, uint16_t a);

}  // namespace keldoran
