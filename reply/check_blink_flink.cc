#include "reply/check_blink_flink.h"

namespace keldoran {

void check_blink_flink(Run&) {}

}  // namespace keldoran
