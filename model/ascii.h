// Letters compared ignoring case, as the board compares them: only the 26
// ASCII letters have two cases; every other byte, 0x80 and up included,
// stands for itself whatever the locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace keldoran {

constexpr uint8_t ascii_upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}
constexpr char ascii_upper(char c) {
  return static_cast<char>(ascii_upper(static_cast<uint8_t>(c)));
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace keldoran
