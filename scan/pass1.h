#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

// Pass 1, the physical scan.
void pass1(Run& r);

// The header sanity test: 0 valid, 1 fewer than three NULs in the name
// area, 2 a month, day, hour, minute or second out of range.
int16_t valid_msg(const uint8_t* m);

}  // namespace keldoran
