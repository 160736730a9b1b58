/*
 * Clears one flag of a header record by handing patch_record an edit that masks out that bit
 * alone.
 */
#include "enclosure/clear_enclosed.h"

#include "model/patch.h"

namespace keldoran {

bool clear_enclosed(Run& r, uint16_t a) {
  return patch_record(r, a,
                      [](uint8_t* rec) { rec[H_STATUS] &= static_cast<uint8_t>(~HF_ENCLOSED); });
}

}  // namespace keldoran
