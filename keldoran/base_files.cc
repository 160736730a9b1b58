#include "keldoran/base_files.h"

#include <optional>

#include "journal/format.h"
#include "keldoran/driver.h"
#include "keldoran/lock_file.h"
#include "model/context.h"
#include "model/search.h"
#include "report/say.h"

namespace keldoran {

namespace {

// Finds and opens f; false when it is not there or cannot be opened.
bool find_and_open(const Invocation& inv, FileSystem& fs, bool fixup, BaseFile* f) {
  std::optional<std::string> path = find_data_file(fs, inv.noxapath, f->name);
  if (!path) return false;
  f->path = *path;
  f->file = fs.open_for(fixup, f->path, &f->open_err);
  return f->file != nullptr;
}

// Locks f unless this run holds it already under another name (one file
// found as two of the base): a second lock of one file through another
// open file would be refused as if another run held it.
bool lock(const Invocation& inv, bool fixup, const BaseFiles& files, BaseFile* f) {
  bool known = f->file->identify(&f->id) == 0;
  for (const BaseFile* held : files.locked()) {
    if (known && held->id == f->id) {
      f->locked = true;
      return true;
    }
  }
  if (!lock_data_file(*f->file, fixup, f->path, inv.out, inv.err)) return false;
  f->locked = true;
  return true;
}

// The header file and MSG.BBS: the run stops without either.
int open_required(const Invocation& inv, FileSystem& fs, bool fixup, BaseFiles* files,
                  BaseFile* f) {
  if (!find_and_open(inv, fs, fixup, f)) {
    if (f->path.empty()) {
      say_to(inv.out, Code::base_not_found, {f->name});
    } else {
      say_to(inv.out, Code::base_unopenable, {f->path});
      std::fflush(inv.out);
      say_reason(inv.err, f->path, f->open_err);
    }
    return kExitUsage;
  }
  return lock(inv, fixup, *files, f) ? -1 : kExitUsage;
}

}  // namespace

std::string journal_beside(const std::string& header_path) {
  size_t s = header_path.rfind('/');
  if (s == std::string::npos) return journal::kName;
  return header_path.substr(0, s + 1) + journal::kName;
}

std::vector<const BaseFile*> BaseFiles::locked() const {
  std::vector<const BaseFile*> out;
  for (const BaseFile* f : {&header, &text, &userlog})
    if (f->locked) out.push_back(f);
  return out;
}

int open_base_files(const Invocation& inv, FileSystem& fs, bool fixup, BaseFiles* files) {
  if (int code = open_required(inv, fs, fixup, files, &files->header); code >= 0) return code;
  if (int code = open_required(inv, fs, fixup, files, &files->text); code >= 0) return code;
  // The user log, when it is there and opens: locked as the others are.
  if (find_and_open(inv, fs, fixup, &files->userlog) && !lock(inv, fixup, *files, &files->userlog))
    return kExitUsage;
  return -1;
}

}  // namespace keldoran
