// Topic directory verification, between Pass 2 and Pass 3: every entry of
// every directory against the topic link tables (topic/check_tdirs.cc).
#pragma once

#include "model/context.h"

namespace keldoran {

void check_tdirs(Run& r);

}  // namespace keldoran
