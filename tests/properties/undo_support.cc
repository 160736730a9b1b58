/*
 * Runs the undo tool in the test process with its output caught in memory, and takes snapshots
 * that leave out the kept files' hidden directories.
 */
#include "tests/properties/undo_support.h"

#include <cstdio>
#include <cstdlib>

#include "tools/undo/undo.h"

namespace keldoran::prop {

Outcome undo_on(FileSystem& fs, const std::vector<std::string>& args, const std::string& noxapath,
                std::string* errors) {
  char *buf = nullptr, *ebuf = nullptr;
  size_t len = 0, elen = 0;
  FILE* out = open_memstream(&buf, &len);
  // Without errors both streams are the same FILE, which is why err is closed separately only when
  // errors is given.
  FILE* err = errors ? open_memstream(&ebuf, &elen) : out;
  Outcome o;
  o.code = undo::run(fs, args, out, err, noxapath);
  if (errors) {
    std::fclose(err);
    errors->assign(ebuf, elen);
    std::free(ebuf);
  }
  std::fclose(out);
  o.report.assign(buf, len);
  std::free(buf);
  return o;
}

test::Snapshot base_files(const std::string& dir) {
  test::Snapshot s = test::take_snapshot(dir);
  for (auto it = s.begin(); it != s.end();)
    it = it->first.find(".keldoran-undo.") != std::string::npos ? s.erase(it) : std::next(it);
  return s;
}

}  // namespace keldoran::prop
