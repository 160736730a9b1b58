// The waiting-chain pass: every user's waiting chain in USERLOG.BBS; run
// when Pass 2 found crossing chains or "userlog" asked for it.
#pragma once

#include "model/context.h"

namespace keldoran {

void fixup_wflinks(Run& r);

}  // namespace keldoran
