#include "topic/check_tdirs.h"

namespace keldoran {

void check_tdirs(Run&) {}

}  // namespace keldoran
