// The files a run makes of its own: the log of json=FILE and the undo file
// of undo=FILE. Neither may be a file of the base. The log is created (or
// truncated) before the base is looked at, and the undo file is created
// then too: under the header file's name the log would empty it, and an
// undo file under the journal's name is taken by the run for a journal an
// interrupted run left, and removed.
#pragma once

#include <string>

#include "linux/file.h"

namespace keldoran {

// The file of the base that path names, or would name once made, as the
// run finds the base (noxapath) and its enclosure files (enclosed_dir, with
// its "/", or ""): MSGHDR.BBS, MSG.BBS, USERLOG.BBS, the journal beside the
// header file, or an enclosure file. Told by name (one of those names, in
// any case, in a directory where the run would find or make it) and by
// identity (a hard link, a symbolic link or another spelling of the path
// to one of them). That file's path, or "" when path is none of them.
std::string file_of_base(FileSystem& fs, const std::string& noxapath,
                         const std::string& enclosed_dir, const std::string& path);

}  // namespace keldoran
