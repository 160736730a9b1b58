#include "model/index.h"

#include <cstring>

namespace keldoran {

namespace {
template <class T>
bool take(Table<T>& t, size_t count, ZeroAlloc alloc) {
  // A table of no entries still gets one, so that every pointer is valid.
  t.reset(static_cast<T*>(alloc(count ? count : 1, sizeof(T))));
  return t != nullptr;
}
}  // namespace

int WorkingIndex::allocate(uint16_t n, ZeroAlloc alloc) {
  nmsgs = n;
  size_t primary = primary_count();
  size_t overflow = overflow_count();
  if (!take(msg_tblink, primary, alloc)) return 1;
  if (!take(msg_tflink, primary, alloc)) return 2;
  if (!take(msg_trans, primary, alloc)) return 3;
  if (!take(msg_flags, n, alloc)) return 4;
  if (!take(msg_bd, n, alloc)) return 5;
  if (overflow > 0) {
    if (!take(msg_tblink1, overflow, alloc)) return 6;
    if (!take(msg_tflink1, overflow, alloc)) return 7;
    if (!take(msg_trans1, overflow, alloc)) return 8;
  }
  return 0;
}

void WorkingIndex::clear_links(uint16_t end) {
  size_t primary = end < TABLE_SPLIT ? end : TABLE_SPLIT;
  std::memset(msg_tblink.get(), 0, primary * sizeof(uint16_t));
  std::memset(msg_tflink.get(), 0, primary * sizeof(uint16_t));
  if (end > TABLE_SPLIT) {
    size_t overflow = end - TABLE_SPLIT;
    std::memset(msg_tblink1.get(), 0, overflow * sizeof(uint16_t));
    std::memset(msg_tflink1.get(), 0, overflow * sizeof(uint16_t));
  }
}

const char* allocation_failure_table(int row) {
  static const char* const kTables[] = {
      "", "tblink", "tflink", "trans", "flags", "bds", "tblink1", "tflink1", "trans1",
  };
  return (row >= 1 && row <= 8) ? kTables[row] : "";
}

}  // namespace keldoran
