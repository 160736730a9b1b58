// Passes 6 and 7: orphaned enclosure files and phantom enclosure bits; run
// only when "files=" named a directory.
#pragma once

#include "model/context.h"

namespace keldoran {

// Pass 6: deletes the files of the enclosure directory that no message
// claims. A directory that cannot be listed at all leaves
// r.enclosures_unlisted set.
void check_enclosed(Run& r);

// Pass 7: clears the enclosure bit of every message whose file Pass 6 did
// not find; after a listing Pass 6 could not have, none.
void check_phantoms(Run& r);

}  // namespace keldoran
