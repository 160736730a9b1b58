// Names of enclosure files: "EM" (in either case) and the decimal number of
// the message the file belongs to, with no extension.
#pragma once

#include <cstdint>
#include <string_view>

namespace keldoran {

// A name begins with "EM" in any case and holds no "." anywhere.
bool is_enclosure_name(std::string_view name);

// The run of decimal digits after the first two characters, 0 when there
// is none. A value above 65535 gives 65535, which no message carries, so a
// huge number is never taken for the file of a smaller one.
uint16_t enclosure_number(std::string_view name);

// The name the board itself gives the file of message n's number: "EM" and
// the number in decimal without leading zeros.
bool is_proper_name(std::string_view name);

}  // namespace keldoran
