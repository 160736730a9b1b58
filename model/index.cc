#include "model/index.h"

#include <cstring>

#include "linux/memory.h"

namespace keldoran {

void* zero_alloc(void* table, size_t old, size_t count, size_t size) {
  return table ? remap_zeroed(table, old * size, count * size) : map_zeroed(count * size);
}

void free_table(void* table, size_t count, size_t size) { unmap(table, count * size); }

namespace {

// A table of no entries still gets one, so that every pointer is valid.
template <class T>
bool take(Table<T>& t, size_t count, ZeroAlloc alloc) {
  if (count == 0) count = 1;
  void* p = alloc(nullptr, 0, count, sizeof(T));
  if (!p) return false;
  t.reset(static_cast<T*>(p));
  t.get_deleter().bytes = count * sizeof(T);
  return true;
}

// Grows a table of old entries to count; on failure it stays as it was.
template <class T>
bool grow(Table<T>& t, size_t old, size_t count, ZeroAlloc alloc) {
  void* grown = alloc(t.get(), old, count, sizeof(T));
  if (!grown) return false;
  (void)t.release();
  t.reset(static_cast<T*>(grown));
  t.get_deleter().bytes = count * sizeof(T);
  return true;
}

}  // namespace

WorkingIndex::WorkingIndex() { clear_by_pages(msgnums, sizeof msgnums); }

int WorkingIndex::allocate(uint16_t n, ZeroAlloc alloc) {
  nmsgs = n;
  size_t primary = primary_count();
  if (!take(msg_tblink, primary, alloc)) return 1;
  if (!take(msg_tflink, primary, alloc)) return 2;
  if (!take(msg_trans, primary, alloc)) return 3;
  if (!take(msg_flags, n, alloc)) return 4;
  if (!take(msg_bd, n, alloc)) return 5;
  if (overflow_count() > 0) {
    if (!grow(msg_tblink, primary, n, alloc)) return 6;
    if (!grow(msg_tflink, primary, n, alloc)) return 7;
    if (!grow(msg_trans, primary, n, alloc)) return 8;
  }
  // Every page of the tables is written in a run on a base with records,
  // the last one, which the table fills only in part, too: fault them in
  // with one call each rather than one fault a page in the scans.
  if (n > 1) {
    prefault(msg_tblink.get(), mapping_size(n * sizeof(uint16_t)));
    prefault(msg_tflink.get(), mapping_size(n * sizeof(uint16_t)));
    prefault(msg_trans.get(), mapping_size(n * sizeof(uint16_t)));
    prefault(msg_flags.get(), mapping_size(n));
    prefault(msg_bd.get(), mapping_size(n));
  }
  // msgnums takes an entry at each record's number, and the numbers may lie
  // anywhere in it: from a record for each of its (4 KiB) pages on, about
  // every page of it is written.
  if (n > sizeof msgnums / 4096) prefault(msgnums, sizeof msgnums);
  return 0;
}

void WorkingIndex::clear_links(uint16_t end) {
  std::memset(msg_tblink.get(), 0, end * sizeof(uint16_t));
  std::memset(msg_tflink.get(), 0, end * sizeof(uint16_t));
}

const char* allocation_failure_table(int row) {
  static const char* const kTables[] = {
      "", "tblink", "tflink", "trans", "flags", "bds", "tblink1", "tflink1", "trans1",
  };
  return (row >= 1 && row <= 8) ? kTables[row] : "";
}

}  // namespace keldoran
