/*
 * Resolves a file name against a list of directories: find_data_file walks what search_path
 * returns and lists a directory only when the exact name isn't there.
 */
#include "model/search.h"

#include <algorithm>

#include "model/ascii.h"

namespace keldoran {

std::vector<std::string> search_path(const std::string& noxapath) {
  std::vector<std::string> dirs{""};
  size_t start = 0;
  // For "a;;b", start goes 0, 2, 3, then 5, past the size of 4, which ends the loop.
  while (start <= noxapath.size()) {
    size_t end = noxapath.find(';', start);
    if (end == std::string::npos) end = noxapath.size();
    if (end > start) dirs.push_back(noxapath.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::optional<std::string> find_data_file(FileSystem& fs, const std::string& noxapath,
                                          const std::string& name) {
  for (const std::string& dir : search_path(noxapath)) {
    std::string exact = join_path(dir, name);
    if (fs.exists(exact)) return exact;
    std::vector<DirEntry> entries;
    // A directory that can't be listed doesn't end the search; the next one is tried.
    if (!fs.list(dir, &entries)) continue;
    // Sorted so that the pick among names differing only in case doesn't depend on listing order:
    // "MSG.bbs" comes before "msg.bbs".
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& e : entries)
      if (equal_ignoring_ascii_case(e.name, name)) return join_path(dir, e.name);
  }
  return std::nullopt;
}

}  // namespace keldoran
