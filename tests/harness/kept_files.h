// An enclosure file belongs to the message whose number it carries. A fix
// run may delete it as an orphan only when no message that stays in the
// base claims it: a message that claimed a file before the run (its header
// had HF_ENCLOSED) and is not marked deleted after it must still have a
// file of its number, if it had one. A duplicate number, a record deleted
// as out of sequence or a stale lookup must never cost a live message its
// file.
#pragma once

#include <string>

#include "tests/harness/write_scope.h"

namespace keldoran::test {

// Empty when every live message that claimed a file still has one; else a
// line naming the first file lost. enclosure_dir is the directory's
// relative path with its trailing "/", as the keys of the maps have it.
std::string lost_claimed_file(const FileBytes& before, const FileBytes& after,
                              const std::string& enclosure_dir);

}  // namespace keldoran::test
