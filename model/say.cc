/*
 * Formats messages: printf-style text goes to the run's out, a path with its errno text to err.
 */
#include <cstdarg>
#include <cstring>

#include "model/context.h"

namespace keldoran {

void say(Run& r, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(r.out, fmt, ap);
  va_end(ap);
}

void say_reason(FILE* err, const std::string& path, int errnum) {
  std::fprintf(err, "%s: %s\n", path.c_str(), std::strerror(errnum));
}

}  // namespace keldoran
