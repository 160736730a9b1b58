#include "waiting/fixup_wflinks.h"

namespace keldoran {

void fixup_wflinks(Run&) {}

}  // namespace keldoran
