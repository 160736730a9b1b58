// The lock a run takes on the header file, so that a second run (or any
// program that locks the file) cannot work on the base at the same time.
#pragma once

namespace keldoran {

// Locks the whole file open on fd without waiting, shared or exclusive,
// both with flock() and with an open-file-description record lock
// (F_OFD_SETLK): board software may use either kind, and each kind sees
// only its own. Both belong to the open file, not to a name: no lock file,
// nothing written, and gone when the descriptor is closed or the process
// dies. 0, or -1 with errno set; a lock held elsewhere wins over a file
// system that cannot lock in the errno reported.
int lock_whole_file(int fd, bool exclusive);

}  // namespace keldoran
