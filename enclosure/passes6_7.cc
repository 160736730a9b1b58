// Passes 6 and 7: file enclosures.
//
// A message that carries an enclosed file says so with HF_ENCLOSED; the file
// lies in the enclosure directory named with "files=", as "EM" and the
// message number. Runs only when that directory was named. Takes from Pass 1
// MF_ENCLOSED (the header claims a file) and msgnums, find_msg, last_in_sys.
// Pass 6 lists the directory and deletes every file whose message claims
// none (an orphan), sweeping the directory again after a sweep that deleted
// something; each file found for its message clears MF_ENCLOSED there.
// Pass 7 then clears HF_ENCLOSED in every header whose file was not found
// (a phantom). Leaves nothing for the waiting-chain pass.
#include "enclosure/passes6_7.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "enclosure/enclosure_name.h"
#include "model/marks.h"
#include "patch/patch.h"
#include "report/say.h"

namespace keldoran {

namespace {

// The enclosure files of the directory, in ascending byte order of name:
// regular files, following symbolic links. The listing tells most entries'
// types; only a link, or an entry of a type the file system does not say,
// is looked at by its name. The names are views into the listing's
// entries.
struct Listing {
  std::vector<DirEntry> entries;
  std::vector<std::string_view> names;
};

// A name's first eight bytes as a number that sorts as they do (zeros
// after a shorter name, which sorts first, as no name holds a NUL): most
// names are told apart by it alone, and the rest by their bytes.
uint64_t sort_key(std::string_view name) {
  uint64_t k = 0;
  for (size_t i = 0; i < 8; ++i) k = k << 8 | (i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  return k;
}

bool list_enclosures(Run& r, Listing* out) {
  errno = 0;
  if (!r.fs->list(r.enclosed_dir, &out->entries)) return false;
  struct Keyed {
    uint64_t key;
    std::string_view name;
  };
  std::vector<Keyed> found;
  for (const DirEntry& e : out->entries) {
    if (!is_enclosure_name(e.name)) continue;
    bool regular = e.type == EntryType::kRegular;
    if (e.type == EntryType::kLink || e.type == EntryType::kUnknown)
      regular = r.fs->is_regular(r.enclosed_dir + e.name);
    if (regular) found.push_back({sort_key(e.name), e.name});
  }
  std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  out->names.reserve(found.size());
  for (const Keyed& k : found) out->names.push_back(k.name);
  return true;
}

// A record that claims a file while the record holding its number does
// not (a copy out of sequence, one waiting for the squeeze): the file is
// that record's until the squeeze removes it. By number, in order.
struct Claim {
  uint16_t num;
  uint16_t phys;
};

std::vector<Claim> other_claims(WorkingIndex& x) {
  std::vector<Claim> out;
  for (uint16_t i = 1; i < x.last_in_sys; ++i) {
    if (!(x.msg_flags[i] & MF_ENCLOSED)) continue;
    uint16_t n = x.find_msg(i);
    uint16_t holder = x.msgnums[n];
    if (holder != 0 && holder != i && !(x.msg_flags[holder] & MF_ENCLOSED)) out.push_back({n, i});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Claim& a, const Claim& b) { return a.num < b.num; });
  return out;
}

// The record other than its holder that claims number n's file, or 0.
uint16_t other_claimant(const std::vector<Claim>& claims, uint16_t n) {
  auto it = std::lower_bound(claims.begin(), claims.end(), n,
                             [](const Claim& c, uint16_t v) { return c.num < v; });
  return it != claims.end() && it->num == n ? it->phys : 0;
}

// Clears HF_ENCLOSED in header record a, every other byte written back as
// read, the header file position kept. Prints and counts nothing. True when
// written; false (errno set, nothing written) otherwise.
bool clear_enclosed(Run& r, uint16_t a) {
  return patch_record(r, a,
                      [](uint8_t* rec) { rec[H_STATUS] &= static_cast<uint8_t>(~HF_ENCLOSED); });
}

}  // namespace

void check_enclosed(Run& r) {
  WorkingIndex& x = r.idx;
  const std::vector<Claim> claims = other_claims(x);
  // Messages whose file an earlier sweep found, and those this sweep found.
  Marks found_before;
  found_before.assign(65536);
  std::vector<uint16_t> found_now;
  // Orphans that could not be deleted: reported once, not again on a rescan.
  std::set<std::string, std::less<>> undeletable;
  for (uint32_t sweep = 1;; ++sweep) {
    for (uint16_t n : found_now) found_before.set(n);
    found_now.clear();
    Listing listing;
    const std::vector<std::string_view>& names = listing.names;
    if (!list_enclosures(r, &listing)) {
      int e = errno;
      say(r, Code::enclosure_dir_unreadable, {r.enclosed_dir, std::strerror(e != 0 ? e : EIO)});
      if (sweep > 1) return;
      // Not even there: most likely a mistyped "files=". Whatever the
      // reason, the files are not known to be missing, and a fix run must
      // not strip every message of its enclosure for it.
      ++r.unchecked;
      r.enclosures_unlisted = true;
      return;
    }
    // Where a message has several files, the one under the name the board
    // gives it ("EM" and the number as such) is its file, wherever the
    // others sort; failing that, the first in order.
    std::vector<bool> proper(65536, false);
    for (std::string_view name : names)
      if (is_proper_name(name)) proper[enclosure_number(name)] = true;
    int deleted = 0;
    for (std::string_view name : names) {
      uint16_t n = enclosure_number(name);
      r.console.progress(n);
      uint16_t p = x.msgnums[n];
      // Another record with the number keeps the file it alone claims.
      if (p != 0 && !(x.msg_flags[p] & MF_ENCLOSED))
        if (uint16_t c = other_claimant(claims, n); c != 0) p = c;
      if (p != 0 && (x.msg_flags[p] & MF_ENCLOSED) && (!proper[n] || is_proper_name(name))) {
        x.msg_flags[p] &= static_cast<uint8_t>(~MF_ENCLOSED);
        found_now.push_back(n);
        continue;
      }
      // The file matched in an earlier sweep, listed again.
      if (found_before.test(n)) continue;
      if (undeletable.count(name)) continue;
      std::string path = r.enclosed_dir;
      path += name;
      say(r, Code::file_orphaned, {n, path});
      if (fix(r, Code::file_deleted, {n, path}, [&] { return r.fs->remove(path) == 0; }))
        ++deleted;
      else if (r.fixup)
        undeletable.emplace(name);
    }
    if (deleted == 0) return;
  }
}

void check_phantoms(Run& r) {
  WorkingIndex& x = r.idx;
  if (r.enclosures_unlisted) {
    // The files may well be there: no bit is cleared on a listing not had.
    say(r, Code::enclosure_bits_unchecked);
    return;
  }
  for (uint16_t i = 0; i < x.last_in_sys; ++i) {
    uint16_t m = r.find_msg(i);
    r.console.progress(m);
    if (!(x.msg_flags[i] & MF_ENCLOSED)) continue;
    say(r, Code::file_missing, {m, i});
    fix(r, Code::enclosure_bit_cleared, {m, i}, [&] { return clear_enclosed(r, i); });
  }
}

}  // namespace keldoran
