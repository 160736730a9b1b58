#pragma once

#include "model/context.h"

namespace keldoran {

void check_tdirs(Run& r);

}  // namespace keldoran
