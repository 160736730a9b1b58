#include "topic/check_chains.h"

namespace keldoran {

void check_chains(Run&) {}

}  // namespace keldoran
