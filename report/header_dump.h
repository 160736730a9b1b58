// The header dump: the current header buffer as the report shows it before
// a record is marked for deletion.
#pragma once

#include "model/context.h"

namespace keldoran {

// The 8-line dump of the current header buffer.
void hex_header(Run& r);

}  // namespace keldoran
