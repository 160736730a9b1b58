#include "report/problems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "report/say.h"

namespace keldoran {
namespace {

std::vector<std::string> names_of(const char* names) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = names;; ++p) {
    if (*p == ' ' || *p == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur.push_back(*p);
    }
  }
  return out;
}

int conversions(const char* fmt) {
  int n = 0;
  for (const char* p = fmt; (p = std::strchr(p, '%')) != nullptr;) {
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    ++n;
    ++p;
  }
  return n;
}

// Every row is whole: a unique code, as many names as its formats take, an
// action with both texts and a failure line that finds its values among the
// action's, a text with its "would" and "has been" forms.
TEST(Problems, EveryRowIsConsistent) {
  std::set<std::string> codes;
  for (int k = 0; k < kProblemCount; ++k) {
    const Problem& p = kProblems[k];
    SCOPED_TRACE(p.code);
    EXPECT_TRUE(codes.insert(p.code).second) << "code used twice";
    std::vector<std::string> names = names_of(p.names);
    EXPECT_LE(conversions(p.format), static_cast<int>(names.size()));
    for (const std::string& n : names)
      for (const char* fixed_key : {"type", "pass", "code", "status", "text", "action", "writes"})
        EXPECT_NE(n, fixed_key) << "a value may not take a key of the log's own";
    if (p.kind == Kind::action) {
      EXPECT_NE(std::string(p.what), "");
    }
    if (p.kind == Kind::action && p.count == Count::repair) {
      ASSERT_NE(p.done, nullptr);
      EXPECT_LE(conversions(p.done), static_cast<int>(names.size()));
      // A failed write is said by the failure line, or already by the
      // write itself (a topic directory block), which then counted it.
      const Problem& f = problem(p.failed);
      EXPECT_EQ(f.kind, Kind::failure);
      EXPECT_TRUE(f.count == Count::unwritten || f.count == Count::none);
      for (const std::string& n : names_of(f.names)) {
        if (n == "reason") continue;
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
      }
    } else {
      EXPECT_EQ(p.done, nullptr);
      EXPECT_EQ(p.failed, Code::nothing);
    }
    // A line printed in one mode only moves fixed one way.
    if (p.count == Count::one || p.count == Count::either) {
      EXPECT_EQ(p.done, nullptr);
    }
  }
  EXPECT_EQ(std::string(problem(Code::blink_invalid).code), "blink_invalid");
  EXPECT_EQ(std::string(problem(Code::summary_unwritten).code), "summary_unwritten");
}

TEST(Problems, RenderTakesEachConversionsValue) {
  struct {
    const char* fmt;
    std::vector<Value> values;
    const char* want;
  } rows[] = {
      {"Message %u has invalid blink of %u\n",
       {500, 450},
       "Message 500 has invalid blink of 450\n"},
      {"Invalid message board %d in message %u\n",
       {-1, 7},
       "Invalid message board -1 in message 7\n"},
      {"User # %ld\r", {123456789012L}, "User # 123456789012\r"},
      {"   ==> Chain '%-25.25s' in tdir %u would be recovered\n",
       {"KELDORAN_Stranded_9", 3},
       "   ==> Chain 'KELDORAN_Stranded_9      ' in tdir 3 would be recovered\n"},
      {"'%-5.5s'", {"\xE9\xFFlong text"}, "'\xE9\xFFlon'"},
      {"100%% of %s", {"it"}, "100% of it"},
      // A value of the wrong sort, or none, never reads what is not there.
      {"%u and %s", {"text", 5}, "0 and "},
      {"%u, %u", {1}, "1, 0"},
  };
  for (const auto& row : rows) {
    std::string out;
    render(row.fmt, row.values.data(), row.values.size(), &out);
    EXPECT_EQ(out, row.want) << row.fmt;
  }
  std::string path(5000, 'd');
  std::string out;
  Value v[] = {path, "No such file or directory"};
  render(problem(Code::file_unreadable).format, v, 2, &out);
  EXPECT_EQ(out,
            "Could not read " + path + ": No such file or directory - the check is not complete\n");
}

}  // namespace
}  // namespace keldoran
