#include <cstdarg>

#include "model/context.h"

namespace keldoran {

void say(Run& r, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(r.out, fmt, ap);
  va_end(ap);
}

}  // namespace keldoran
