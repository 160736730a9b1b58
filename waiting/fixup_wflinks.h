// The waiting-chain pass: every user's waiting chain in USERLOG.BBS; run
// when Pass 2 found crossing chains or "userlog" asked for it.
#pragma once

#include "model/context.h"

namespace keldoran {

// Says why the waiting chains are checked, and whether USERLOG.BBS was
// found and opened (the driver does both at start-up, into r.userlog);
// without it the check is not complete and the pass does not run.
void find_user_log(Run& r);

// Walks every user's chain in the user log that find_user_log opened.
void fixup_wflinks(Run& r);

}  // namespace keldoran
