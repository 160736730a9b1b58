/*
 * Defines check_enclosed with an empty body, so calling it changes nothing.
 */
#include "enclosure/check_enclosed.h"

namespace keldoran {

void check_enclosed(Run&) {}

}  // namespace keldoran
