// The tables a scan over the headers reads and writes for each record, for
// Passes 2 and 4: their addresses taken once, in locals of the scan. A
// store into msg_flags (bytes, which may alias anything) or into a link
// table would otherwise have the compiler load each address, and the
// bound, again for every record. No table is reallocated while a pass
// runs.
#pragma once

#include <cstdint>

#include "model/index.h"

namespace keldoran {

struct LinkTables {
  explicit LinkTables(WorkingIndex& x)
      : msgnums(x.msgnums),
        flags(x.msg_flags.get()),
        tblink(x.msg_tblink.get()),
        tflink(x.msg_tflink.get()) {}
  const uint16_t* msgnums;
  uint8_t* flags;
  uint16_t* tblink;  // successor entries
  uint16_t* tflink;  // predecessor entries
};

}  // namespace keldoran
