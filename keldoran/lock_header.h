// Keeping a second run out: the lock a run takes on the header file once it
// has opened it, before anything else is opened, allocated or written.
#pragma once

#include <cstdio>
#include <string>

#include "linux/file.h"

namespace keldoran {

// Takes the lock, exclusive for a fix run and shared for a report run, so
// that report runs go together and a fix run goes alone. False, with the
// line printed, when the run must stop (exit 1): another holds a lock that
// conflicts, or a fix run meets a file system that cannot lock. A report
// run on such a file system goes on with a warning on the error stream.
bool lock_header_file(File& hdr, bool fixup, const std::string& path, FILE* out, FILE* err);

}  // namespace keldoran
