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

// Writes every range's old bytes back and syncs each file. With check, a
// file that is not the one the journal was made for (another device and
// inode, another length) stops it before anything is written, *mismatch
// set. False with *path and *err saying what failed.
bool roll_back(FileSystem& fs, const Contents& c, bool check, std::string* path, int* err,
               bool* mismatch);

// Deletes or moves the files the run decided to take away (one already
// gone counts as done, moved where it was to go) and syncs their
// directories. judged holds, for the first judged.size() moves, the stamp
// of the file its name led to when the run decided on it: a name that
// leads to another file now, or to none, is left as it is, and counts as
// done. False
// with *path and *err naming the first that failed; the others are still
// made.
bool move_files(FileSystem& fs, const std::vector<Contents::Move>& moves, std::string* path,
                int* err, const std::vector<FileStamp>& judged = {});

// Removes the journal and puts its removal on disk.
bool remove_journal(FileSystem& fs, const std::string& path);

// The directory part of a path, "" for a bare name.
std::string dir_of(const std::string& path);

}  // namespace keldoran::journal
