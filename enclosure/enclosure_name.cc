#include "enclosure/enclosure_name.h"

#include <algorithm>

#include "model/ascii.h"

namespace keldoran {

bool is_enclosure_name(std::string_view name) {
  return name.size() >= 2 && equal_ignoring_ascii_case(name.substr(0, 2), "EM") &&
         name.find('.') == std::string_view::npos;
}

uint16_t enclosure_number(std::string_view name) {
  uint32_t n = 0;
  for (size_t k = 2; k < name.size() && name[k] >= '0' && name[k] <= '9'; ++k) {
    n = n * 10 + static_cast<uint32_t>(name[k] - '0');
    if (n > 65535) n = 65535;
  }
  return static_cast<uint16_t>(n);
}

// "EM" and digits alone, the first not 0 unless it is the only one, and
// no more of them than 65535 has: the number written back as it was read.
bool is_proper_name(std::string_view name) {
  std::string_view digits = name.substr(std::min<size_t>(2, name.size()));
  if (name.substr(0, 2) != "EM" || digits.empty() || digits.size() > 5) return false;
  if (digits.size() > 1 && digits[0] == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return digits.size() < 5 || digits <= "65535";
}

}  // namespace keldoran
