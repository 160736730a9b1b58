// Whether the message in the current header buffer is addressed to a user.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

// u is a user record (its name at byte 0), x1 the user's number (held wide:
// only user 0 itself may take "SYSOP" mail, however long the user log). 1 when the
// addressee of r.msghdr is that user's name ignoring the case of ASCII
// letters, or is exactly "SYSOP" and x1 is 0; else 0. A name takes part
// with at most 50 bytes and must end within the header's name area.
int tochk(Run& r, const uint8_t* u, long x1);

}  // namespace keldoran
