#include "report/held_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace keldoran {
namespace {

// The report as the real stream got it.
struct Real {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ~Real() {
    std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

// Held text comes out whole and in order when let go, whether it stayed in
// memory or went to the temporary file, and what follows streams through;
// a clean end drops it all.
TEST(HeldOutput, LetGoInOrderOrDropped) {
  for (size_t held_bytes : {size_t{100}, 3 * HeldOutput::kInMemory + 17}) {
    std::string before;
    for (size_t k = 0; before.size() < held_bytes; ++k)
      before += "trace line " + std::to_string(k) + "\n";
    {
      Real real;
      HeldOutput h(real.f);
      std::fputs(before.c_str(), h.stream());
      EXPECT_EQ(real.text(), "");
      h.release();
      EXPECT_EQ(real.text(), before);
      std::fputs("after\n", h.stream());
      h.finish(true);
      EXPECT_EQ(real.text(), before + "after\n");
    }
    {
      Real real;
      HeldOutput h(real.f);
      std::fputs(before.c_str(), h.stream());
      h.finish(false);
      EXPECT_EQ(real.text(), "") << held_bytes;
    }
    {
      Real real;
      HeldOutput h(real.f);
      std::fputs(before.c_str(), h.stream());
      h.finish(true);
      EXPECT_EQ(real.text(), before) << held_bytes;
    }
  }
}

}  // namespace
}  // namespace keldoran
