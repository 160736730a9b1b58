// Putting a written base into its directory whole: every file is written
// beside, in a hidden directory of its own, synced, and only then renamed
// into place, the header file last. A failure while writing leaves the
// directory as it was; one while renaming takes the files already moved
// back out again (without --force, none of them replaced anything).
#pragma once

#include <string>
#include <vector>

#include "tools/base_text/base_text.h"

namespace keldoran::mkbase {

// The paths the base writes, relative to its directory, in the order they
// are put in place: the files and links it names, then USERLOG.BBS,
// MSG.BBS and MSGHDR.BBS.
std::vector<std::string> paths_written(const base_text::BaseFiles& b);

// Writes b into dir (which exists) as above; replace lets a rename go over
// a file of the same name, else one found there (made at any moment) stops
// it. False with *what saying what failed ("PATH: reason").
bool place_base(const base_text::BaseFiles& b, const std::string& dir, bool replace,
                std::string* what);

}  // namespace keldoran::mkbase
