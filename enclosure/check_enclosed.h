#pragma once

#include "model/context.h"

namespace keldoran {

void check_enclosed(Run& r);

}  // namespace keldoran
