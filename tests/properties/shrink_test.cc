// A failing generated base shrinks to a small one: the fault here stands in
// for a property that fails on any base of five records or more with
// numbering faults in it.
#include <gtest/gtest.h>

#include "tests/gen/gen.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

TEST(Shrink, AFailureShrinksToTheSmallestBaseThatStillFails) {
  int checked = 0;
  PropertyFault fault = [&](const gen::Options& o) -> std::string {
    ++checked;
    bool numbering = o.kinds & gen::K_NUMBERS;
    return o.records >= 5 && numbering && o.damage > 0 ? "fails" : "";
  };
  gen::Options o;
  o.seed = 77;
  o.records = 3000;
  o.damage = 0.2;
  o.kinds = gen::K_ALL;
  gen::Options s = shrink_failure(o, fault);
  EXPECT_EQ(s.seed, 77u);
  EXPECT_EQ(s.records, 5u);
  EXPECT_EQ(s.kinds, static_cast<uint32_t>(gen::K_NUMBERS));
  EXPECT_LE(s.damage, 0.002);
  EXPECT_GT(s.damage, 0);
  EXPECT_LE(checked, 300);
  // The report names the fault and the command that makes the base again,
  // and shows a base this small.
  std::string r = failure_report(s, "fails");
  EXPECT_EQ(r.rfind("fails\ngenbase --seed 77 --records 5 --damage ", 0), 0u) << r;
  EXPECT_NE(r.find(" --kinds numbers\n--- base ---\n"), std::string::npos) << r;
  // Nothing to shrink where nothing fails.
  EXPECT_EQ(shrunk_failure(gen::Options{}, [](const gen::Options&) { return std::string(); }), "");
}

}  // namespace
}  // namespace keldoran::prop
