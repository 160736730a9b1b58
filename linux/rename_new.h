// A rename that never replaces what it finds: the move that puts a kept
// file back (or any move into a name another program may take meanwhile)
// must lose nothing created under that name at any moment, even between a
// check that the name is free and the move itself.
#pragma once

#include <string>

namespace keldoran {

// The call that asks the kernel for the move (renameat2 with
// RENAME_NOREPLACE from the current directory), apart so that a test can
// stand in a file system that does not know it.
using RenameNoReplaceCall = int (*)(const char* from, const char* to);
int system_rename_noreplace(const char* from, const char* to);

// Moves from to to, where to must not exist yet: 0, or -1 with errno set
// (EEXIST when an entry of that name is there; it is left as it was). Where
// the file system does not offer such a rename (EINVAL, ENOSYS), a hard link
// under the new name and the removal of the old one do the same and never
// replace either. Where the new name already is the very same file (a move
// of that kind cut short between its link and its removal), only the old
// name is removed.
int rename_without_replace(const std::string& from, const std::string& to,
                           RenameNoReplaceCall call = system_rename_noreplace);

}  // namespace keldoran
