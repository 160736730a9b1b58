// Pass 3: chains that no directory reaches are entered into their board's
// directory or joined to the board's previous stranded chain.
#pragma once

#include "model/context.h"

namespace keldoran {

void check_chains(Run& r);

}  // namespace keldoran
