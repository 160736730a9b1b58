// A base as a description that keldoran-mkbase turns back into the same
// bytes: every header record by its fields, the topic directory blocks by
// their entries, the user records, the enclosure files; then a hex section
// for every byte those lines cannot say.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dump/image.h"

namespace keldoran::dump {

struct DescribeOptions {
  bool raw = false;  // each record's bytes too, in comment lines
};

// The whole description. Throws std::logic_error if what it wrote would
// not build the same bytes (never, unless the reader and writer disagree).
std::string describe_base(const BaseImage& base, const DescribeOptions& opt);

// The description line of header record phys (1-based), as describe_base
// writes it, without its entries: "msg 5 board=70 ...".
std::string record_line(const BaseImage& base, unsigned phys);

// Bytes as the checker's header dump shows them, one comment line of 16
// bytes a line: "#   00: 00 05 ...   ..ALICE.".
std::string hex_comment(const uint8_t* p, size_t n);

// Writes s so that the description's word splitter gives it back: quoted
// when it holds a blank, a quote, a "#" or a byte below 0x20 or 0x7F and up.
std::string quote(const std::string& s);

}  // namespace keldoran::dump
