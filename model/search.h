// Finding a data file (MSGHDR.BBS, MSG.BBS, USERLOG.BBS): the current
// directory first, then each directory of NOXAPATH, a list separated by ";"
// with empty items skipped. In each directory an entry of exactly that name
// wins; failing that, one whose name matches ignoring ASCII case (the first
// in byte order). Any kind of entry counts as found: opening decides.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "linux/file.h"

namespace keldoran {

// The directories searched, in order; "" stands for the current directory.
std::vector<std::string> search_path(const std::string& noxapath);

// The path under which the file was found: the bare name in the current
// directory, D + "/" + name for a NOXAPATH directory D.
std::optional<std::string> find_data_file(FileSystem& fs, const std::string& noxapath,
                                          const std::string& name);

// D + "/" + name, without doubling a trailing "/"; the bare name for D "".
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace keldoran
