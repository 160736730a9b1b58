#pragma once

#include "model/context.h"

namespace keldoran {

void check_blink_flink(Run& r);

}  // namespace keldoran
