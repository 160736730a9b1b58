#include "keldoran/own_files.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "enclosure/enclosure_name.h"
#include "journal/format.h"
#include "keldoran/base_files.h"
#include "keldoran/driver.h"
#include "model/ascii.h"
#include "model/search.h"
#include "report/say.h"

namespace keldoran {

namespace {

bool same(FileSystem& fs, const std::string& a, const FileId& id) {
  FileId other;
  return fs.identify(a, &other) == 0 && other == id;
}

std::string dir_part(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return "";
  return s == 0 ? "/" : path.substr(0, s);
}

std::string name_part(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

std::string file_of_base(FileSystem& fs, const std::string& noxapath,
                         const std::string& enclosed_dir, const std::string& path) {
  // The files the run would find, and the directories where a file of
  // that name would be taken for it: where it was found, or, for one not
  // found, every directory searched; the journal's beside the header file,
  // under its name and its new name.
  struct Known {
    const char* name;
    std::optional<std::string> path;
    std::vector<std::string> dirs;
  };
  std::vector<Known> known;
  for (const char* name : {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"}) {
    std::optional<std::string> found = find_data_file(fs, noxapath, name);
    known.push_back(
        {name, found, found ? std::vector<std::string>{dir_part(*found)} : search_path(noxapath)});
  }
  // The journal is made under its new name first, and one left under that
  // name by an interrupted run is removed: a file the run made there would
  // be taken away before it was written.
  if (known[0].path) {
    std::string journal = journal_beside(*known[0].path);
    known.push_back({journal::kName, journal, {dir_part(*known[0].path)}});
    known.push_back({journal::kNewName,
                     journal::resolve(journal::dir_of(journal), journal::kNewName),
                     {dir_part(*known[0].path)}});
  }

  // The file itself, when it is there: any name of one of the base's.
  FileId id;
  if (fs.identify(path, &id) == 0) {
    for (const Known& k : known)
      if (k.path && same(fs, *k.path, id)) return *k.path;
    std::vector<DirEntry> entries;
    if (!enclosed_dir.empty() && fs.list(enclosed_dir, &entries)) {
      for (const DirEntry& e : entries)
        if (is_enclosure_name(e.name) && same(fs, enclosed_dir + e.name, id))
          return enclosed_dir + e.name;
    }
  }

  // Its name, in a directory where the run finds its files or makes its
  // journal, or in the enclosure directory: what the run would take it for.
  FileId dir;
  if (fs.identify(dir_part(path), &dir) != 0) return "";
  const std::string name = name_part(path);
  for (const Known& k : known) {
    if (!equal_ignoring_ascii_case(name, k.name)) continue;
    for (const std::string& d : k.dirs)
      if (same(fs, d, dir)) return k.path ? *k.path : join_path(d, k.name);
  }
  if (!enclosed_dir.empty() && is_enclosure_name(name) && same(fs, enclosed_dir, dir))
    return enclosed_dir + name;
  return "";
}

int check_own_files(const Invocation& inv, const Options& opt, FILE* out) {
  FileSystem& fs = inv.fs ? *inv.fs : posix_file_system();
  struct Own {
    bool given;
    const std::string& arg;
    const std::string& path;
  } own[] = {{opt.json, opt.json_arg, opt.json_path}, {opt.undo, opt.undo_arg, opt.undo_path}};
  for (const Own& o : own) {
    if (!o.given) continue;
    std::string base_file = file_of_base(fs, inv.noxapath, opt.enclosed_dir, o.path);
    if (!base_file.empty()) {
      say_to(out, Code::own_file_of_base, {o.arg, base_file});
      return kExitUsage;
    }
  }
  return -1;
}

int open_log(const Options& opt, FILE* out, FILE** log_file, std::unique_ptr<FindingsLog>* log) {
  if (!opt.json) return -1;
  *log_file = std::fopen(opt.json_path.c_str(), "we");
  if (!*log_file) {
    if (errno == ENOMEM) throw std::bad_alloc();
    say_to(out, Code::log_unopenable, {opt.json_path, std::strerror(errno)});
    return kExitUsage;
  }
  *log = std::make_unique<FindingsLog>(*log_file);
  (*log)->begin(opt.fixup);
  return -1;
}

int create_undo(const Invocation& inv, const Options& opt, FILE* out,
                std::unique_ptr<File>* undo_file, journal::Keep* keep) {
  if (!opt.undo) return -1;
  int err = 0;
  *undo_file = (inv.fs ? *inv.fs : posix_file_system()).create_new(opt.undo_path, &err);
  if (!*undo_file) {
    if (err == ENOMEM) throw std::bad_alloc();
    say_to(out, Code::undo_uncreatable, {opt.undo_path, std::strerror(err)});
    return kExitUsage;
  }
  keep->undo = undo_file->get();
  keep->undo_path = opt.undo_path;
  return -1;
}

namespace {

// Removes path while it still names the undo file the run made.
void take_away_if_ours(FileSystem& fs, const std::string& path, File& undo) {
  FileId made, named;
  if (undo.identify(&made) == 0 && fs.identify(path, &named) == 0 && made == named) fs.remove(path);
}

}  // namespace

void take_away_unwritten_undo(const Invocation& inv, const std::string& path, File& undo) {
  FileSystem& fs = inv.fs ? *inv.fs : posix_file_system();
  if (undo.length() == 0) take_away_if_ours(fs, path, undo);
}

void take_away_unused_undo(FileSystem& fs, const journal::Keep& keep) {
  if (keep.undo) take_away_if_ours(fs, keep.undo_path, *keep.undo);
}

}  // namespace keldoran
