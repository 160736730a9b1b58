// Pass 2: the sequence test, the range checks of the six link fields,
// crossing waiting chains and the topic link tables (scan/pass2.cc).
#pragma once

#include "model/context.h"

namespace keldoran {

void pass2(Run& r);

}  // namespace keldoran
