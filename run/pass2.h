#pragma once

#include "model/context.h"

namespace keldoran {

void pass2(Run& r);

}  // namespace keldoran
