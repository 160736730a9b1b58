// Passes 4 and 5: reply links judged in pairs, on the link tables cleared
// of the topic chains (reply/check_blink_flink.cc).
#pragma once

#include "model/context.h"

namespace keldoran {

void check_blink_flink(Run& r);

}  // namespace keldoran
