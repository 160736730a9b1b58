// What the commit, its roll back and the recovery of an interrupted one all
// do to the base from a journal: write old bytes back, take orphaned
// enclosure files away, read a journal whole, remove it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/format.h"
#include "linux/file.h"

namespace keldoran::journal {

// Writes b at off in full; false with errno set (EIO for a short write).
bool write_all(File& f, const std::vector<uint8_t>& b, uint64_t off);

// The whole of a file; false with errno set.
bool read_whole(File& f, std::vector<uint8_t>* out);

// Writes every range's old bytes back through files (one for each of the
// journal's files, in its order) and syncs each. False with *path (from
// names) and *err saying what failed.
bool write_back(const Contents& c, const std::vector<File*>& files,
                const std::vector<std::string>& names, std::string* path, int* err);

// Whether every range holds, in files, either its old bytes or its new
// ones, so that writing the old bytes back loses nothing another program
// wrote: -1 when each does, else the number of the first file with a
// range that holds anything else. -2 on a read error, errno set.
long ranges_old_or_new(const Contents& c, const std::vector<File*>& files);

// Deletes or moves the files the run decided to take away (one already
// gone counts as done, moved where it was to go) and syncs their
// directories. judged holds, for the first judged.size() moves, the stamp
// of the file its name led to when the run decided on it: a name that
// leads to another file now, or to none, is left as it is, and counts as
// done; the numbers of those where a file is there now are added to
// replaced. Names are resolved against journal_dir. False with *path and
// *err naming the first that failed; the others are still made.
bool move_files(FileSystem& fs, const std::vector<Contents::Move>& moves,
                const std::string& journal_dir, std::string* path, int* err,
                const std::vector<FileStamp>& judged = {}, std::vector<size_t>* replaced = nullptr);

// Whether the files an undo file names (files, in its order) are as the run
// that kept it left them: the same device and inode, length, modification
// and change times, and every range holding its new bytes (version 1: the
// same device, inode, length and whole content). -1 when they are, else
// the number of the first that is not.
long as_the_run_left(const Parsed& undo, const std::vector<File*>& files);

// Version 1's check of an undo file: the FNV-1a hash of a file's first
// length bytes (its whole content); false on a read error, or when the
// file is shorter.
bool hash_file(File& f, uint64_t length, uint64_t* out);

// Removes the journal and puts its removal on disk: 0, 1 when the removal
// failed, 2 when only the directory's sync did (errno set either way).
int remove_journal(FileSystem& fs, const std::string& path);

// A file's name in a journal at journal_dir: relative to that directory
// when the file lies under it, absolute otherwise.
std::string name_in(FileSystem& fs, const std::string& journal_dir, const std::string& path);
// The same by the text alone: "" when the file does not lie under it.
std::string name_in_dir(const std::string& journal_dir, const std::string& path);
// The path a name in a journal at journal_dir stands for.
std::string resolve(const std::string& journal_dir, const std::string& name);

// The directory part of a path, "" for a bare name.
std::string dir_of(const std::string& path);

}  // namespace keldoran::journal
