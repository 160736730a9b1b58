/*
 * Joins paths to the root, giving the bare root for an empty one.
 */
#include "tests/harness/dir_fs.h"

namespace keldoran::test {

std::string DirFileSystem::at(const std::string& path) const {
  if (path.empty()) return root_;
  if (path[0] == '/') return path;
  return root_ + "/" + path;
}

}  // namespace keldoran::test
