// The files a run makes of its own: the log of json=FILE and the undo file
// of undo=FILE. Neither may be a file of the base. The log is created (or
// truncated) before the base is looked at, and the undo file is created
// then too: under the header file's name the log would empty it, and an
// undo file under the journal's name is taken by the run for a journal an
// interrupted run left, and removed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "journal/commit.h"
#include "keldoran/options.h"
#include "linux/file.h"
#include "report/findings_log.h"

namespace keldoran {

struct Invocation;

// The file of the base that path names, or would name once made, as the
// run finds the base (noxapath) and its enclosure files (enclosed_dir, with
// its "/", or ""): MSGHDR.BBS, MSG.BBS, USERLOG.BBS, the journal (under its name or its new one)
// beside the header file, or an enclosure file. Told by name (one of those names, in any case, in a
// directory where the run would find or make it) and by identity (a hard link, a symbolic link or
// another spelling of the path to one of them). That file's path, or "" when path is none of them.
std::string file_of_base(FileSystem& fs, const std::string& noxapath,
                         const std::string& enclosed_dir, const std::string& path);

// The steps of a run that deal with these files, each -1 when the run may
// go on, else the exit code to end it with (its line printed on out); an
// allocation that fails throws std::bad_alloc, as anywhere in the run.
//
// Neither file may be a file of the base: said before either is made.
int check_own_files(const Invocation& inv, const Options& opt, FILE* out);
// The log of json=FILE, made before the base is looked at: a run asked for
// one that cannot be had stops here.
int open_log(const Options& opt, FILE* out, FILE** log_file, std::unique_ptr<FindingsLog>* log);
// The undo file of undo=FILE, made now, and new: a run asked for one never
// ends without it.
int create_undo(const Invocation& inv, const Options& opt, FILE* out,
                std::unique_ptr<File>* undo_file, journal::Keep* keep);
// An undo file the run made and never wrote, since it stopped before its
// commit (the base not found or in use, a journal refused, no memory, a
// signal), is taken away again: it holds nothing to undo, and under its
// name the next run could make none. Only while its name is still the file
// the run made.
void take_away_unwritten_undo(const Invocation& inv, const std::string& path, File& undo);
// An undo file the commit began to write, or wrote whole, but never marked
// usable, since the commit left the base as it was (a full disk, a failed
// write, another program writing): it holds nothing to undo, and is taken
// away like one never written, while its name is still that file.
void take_away_unused_undo(FileSystem& fs, const journal::Keep& keep);

}  // namespace keldoran
