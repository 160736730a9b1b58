/*
 * Declares check_chains, whose body is empty: calling it changes nothing.
 */
#pragma once

#include "model/context.h"

namespace keldoran {

void check_chains(Run& r);

}  // namespace keldoran
