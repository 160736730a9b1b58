/*
 * Recognises enclosure file names by prefix and reads the message number out of them.
 */
#include "enclosure/enclosure_name.h"

#include "model/ascii.h"

namespace keldoran {

bool is_enclosure_name(const std::string& name) {
  return name.size() >= 2 && equal_ignoring_ascii_case(std::string_view(name).substr(0, 2), "EM") &&
         name.find('.') == std::string::npos;
}

uint16_t enclosure_number(const std::string& name) {
  uint32_t n = 0;
  for (size_t k = 2; k < name.size() && name[k] >= '0' && name[k] <= '9'; ++k) {
    n = n * 10 + static_cast<uint32_t>(name[k] - '0');
    // Capping after each digit keeps n * 10 + 9 at 655359 or less, so no digit run overflows.
    if (n > 65535) n = 65535;
  }
  return static_cast<uint16_t>(n);
}

bool is_proper_name(const std::string& name) {
  return is_enclosure_name(name) && name == "EM" + std::to_string(enclosure_number(name));
}

}  // namespace keldoran
