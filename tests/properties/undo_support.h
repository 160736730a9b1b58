// Shared by the undo's tests: running keldoran-undo in this process, and a
// base's files without the hidden directories the kept files wait in.
#pragma once

#include <string>
#include <vector>

#include "linux/file.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"

namespace keldoran::prop {

// keldoran-undo on args through fs, NOXAPATH as noxapath; the report in
// memory, with what it says on its error stream unless errors takes that.
Outcome undo_on(FileSystem& fs, const std::vector<std::string>& args,
                const std::string& noxapath = "", std::string* errors = nullptr);

// Every file under dir but those under a ".keldoran-undo.N" directory.
test::Snapshot base_files(const std::string& dir);

}  // namespace keldoran::prop
