// Keeping a second run out: the lock a run takes on each data file it may
// write, once it has opened it, before anything else is opened, allocated
// or written.
#pragma once

#include <cstdio>
#include <string>

#include "linux/file.h"

namespace keldoran {

// Takes the lock, exclusive for a fix run and shared for a report run, so
// that report runs go together and a fix run goes alone. False, with the
// line printed, when the run must stop (exit 1): another holds a lock that
// conflicts ("PATH is in use by another run"), or a fix run meets a file
// system that cannot lock. A report run on such a file system goes on with
// a warning on the error stream.
bool lock_data_file(File& f, bool fixup, const std::string& path, FILE* out, FILE* err);

}  // namespace keldoran
