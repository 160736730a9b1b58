// The report of a run as "quiet" prints it when the run does not end clean:
// the same, but for the waiting-chain pass's counter ("User # N\r" at the
// start of its lines), which quiet leaves out.
#pragma once

#include <string>

namespace keldoran::test {

inline std::string without_user_counter(const std::string& s) {
  static const char kLead[] = "User # ";
  const size_t lead = sizeof kLead - 1;
  std::string out;
  for (size_t k = 0; k < s.size();) {
    if (s.compare(k, lead, kLead) == 0) {
      size_t end = s.find_first_not_of("0123456789", k + lead);
      if (end != std::string::npos && end > k + lead && s[end] == '\r') {
        k = end + 1;
        continue;
      }
    }
    out.push_back(s[k++]);
  }
  return out;
}

}  // namespace keldoran::test
