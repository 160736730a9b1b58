#pragma once

#include "model/context.h"

namespace keldoran {

void fixup_wflinks(Run& r);

}  // namespace keldoran
