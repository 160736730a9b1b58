// Passes 6 and 7: orphaned enclosure files and phantom enclosure bits; run
// only when "files=" named a directory.
#pragma once

#include "model/context.h"

namespace keldoran {

void check_enclosed(Run& r);

}  // namespace keldoran
