// The end-to-end cases: every tests/cases/**/*.case file is one test.
//
// A case holds a readable base ([base]), then one or more runs of the
// program: [run] ARGS, the exact report ([stdout]), what went to standard
// error ([stderr]; no section means nothing may), the exit code ([exit] N)
// and the bytes the run changed ([changes]; no section means none may
// change). Empty lines at the end of a report are not compared. [squeeze]
// between runs removes the deleted records as the squeeze utility would.
// Set KELDORAN_UPDATE_CASES=1 to rewrite the expectations from what the
// program does; then read the diff before committing it.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/ascii.h"
#include "tests/harness/runner.h"
#include "tools/base_text/base_text.h"

namespace keldoran::test {
namespace {

struct Section {
  // "base", "run", "stdout", "stderr", "exit", "changes", "squeeze", or "" (preamble)
  std::string name;
  std::string arg;  // the rest of the header line
  std::vector<std::string> body;
};

const char* const kSections[] = {"base", "run", "stdout", "stderr", "exit", "changes", "squeeze"};

std::vector<Section> parse_case(const std::string& text) {
  std::vector<Section> out{{"", "", {}}};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    bool header = false;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      if (close != std::string::npos) {
        std::string name = line.substr(1, close - 1);
        for (const char* s : kSections)
          if (name == s) header = true;
        if (header) {
          std::string arg = line.substr(close + 1);
          size_t b = arg.find_first_not_of(' ');
          out.push_back({name, b == std::string::npos ? "" : arg.substr(b), {}});
        }
      }
    }
    if (!header) out.back().body.push_back(line);
  }
  return out;
}

std::vector<std::string> trimmed(std::vector<std::string> v) {
  while (!v.empty() && v.back().empty()) v.pop_back();
  return v;
}

std::vector<std::string> split_args(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string join_lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// The bytes of a log text: each character stands for the byte of its number.
std::string text_bytes(const std::string& utf8) {
  std::string out;
  for (size_t k = 0; k < utf8.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(utf8[k]);
    if (c >= 0xC0 && k + 1 < utf8.size()) {
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[k + 1] & 0x3F)));
      ++k;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string from_hex(const std::string& h) {
  std::string out;
  for (size_t k = 0; k + 1 < h.size(); k += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16)));
  return out;
}

// The same run again on a copy of the files as they were, with json=: the
// report, the exit code and the files come out the same; every line of the
// log parses; its texts are lines of the report, in order; its counts agree
// with the summary; and its writes, replayed over the files as they were,
// give the files as the run left them.
void check_log(const std::string& what, const Snapshot& before, const RunResult& plain,
               const Snapshot& plain_after, std::vector<std::string> args,
               const base_text::BaseFiles& base) {
  // A case that names a log of its own is about that log.
  for (const std::string& a : args)
    if (a.size() >= 5 && equal_ignoring_ascii_case(a.substr(0, 5), "json=")) return;
  TempDir copy;
  TempDir logs;
  for (const auto& [rel, content] : before) {
    std::string p = copy.path() + "/" + rel;
    if (content == "<dir>") {
      ::mkdir(p.c_str(), 0755);
    } else if (content.rfind("-> ", 0) == 0) {
      ASSERT_EQ(::symlink(content.substr(3).c_str(), p.c_str()), 0) << what;
    } else {
      std::ofstream f(p, std::ios::binary);
      f << content;
    }
  }
  ASSERT_EQ(take_snapshot(copy.path()), before) << what << ": the copy is not the base";
  std::string log_path = logs.path() + "/run.jsonl";
  args.push_back("json=" + log_path);
  RunResult res = run_binary(KELDORAN_BINARY, copy.path(), args, base.noxapath_set, base.noxapath);
  Snapshot after = take_snapshot(copy.path());
  EXPECT_EQ(res.out, plain.out) << what << ": json= changes the report";
  EXPECT_EQ(res.exit_code, plain.exit_code) << what << ": json= changes the exit code";
  EXPECT_EQ(after, plain_after) << what << ": json= changes what the run writes";

  std::ifstream in(log_path);
  if (!in) {
    // Only a command line that ends the run before the log is opened
    // (--help, --version, an unknown option) leaves none.
    EXPECT_EQ(res.out.find("Pass 1..."), std::string::npos) << what << ": no log";
    return;
  }
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(in, line)) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << what << ": a line of the log does not parse: " << line;
    lines.push_back(j);
  }
  ASSERT_GE(lines.size(), 2u) << what;
  EXPECT_EQ(lines.front()["type"], "run") << what;
  const nlohmann::json& last = lines.back();
  ASSERT_EQ(last["type"], "summary") << what;
  EXPECT_EQ(last["exit"], res.exit_code) << what;

  // The texts, in order, in the report.
  size_t at = 0;
  std::map<std::string, int> counts;
  Snapshot replayed = before;
  auto replay = [&](const nlohmann::json& writes) {
    for (const auto& w : writes) {
      std::string file = text_bytes(w["file"]);
      if (file.rfind(copy.path() + "/", 0) == 0) file = file.substr(copy.path().size() + 1);
      if (w.contains("removed")) {
        replayed.erase(file);
        continue;
      }
      std::string& content = replayed[file];
      std::string bytes = from_hex(w["bytes"]);
      size_t off = w["offset"];
      if (content.size() < off + bytes.size()) content.resize(off + bytes.size());
      content.replace(off, bytes.size(), bytes);
    }
  };
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    const nlohmann::json& j = lines[k];
    ++counts[j["code"].get<std::string>()];
    if (j.contains("text")) {
      std::string text = text_bytes(j["text"]);
      size_t found = res.out.find(text, at);
      ASSERT_NE(found, std::string::npos) << what << ": not in the report, in order: " << text;
      at = found + text.size();
      // A name the line prints is logged as the line prints it.
      if (j.contains("name")) {
        EXPECT_NE(text.find(text_bytes(j["name"])), std::string::npos)
            << what << ": the logged name is not the one printed: " << j.dump();
      }
    }
    if (j.contains("writes")) replay(j["writes"]);
  }
  if (last.contains("writes")) replay(last["writes"]);
  std::map<std::string, int> logged = last["counts"].get<std::map<std::string, int>>();
  EXPECT_EQ(logged, counts) << what;
  EXPECT_EQ(replayed, after) << what << ": the log's writes do not give the repaired files";

  // The summary's fields, as the report's last lines say them.
  // The number that follows the first `lead` followed by one.
  auto number_after = [&](const char* lead) {
    for (size_t p = res.out.find(lead); p != std::string::npos; p = res.out.find(lead, p + 1)) {
      size_t at = p + std::strlen(lead);
      if (at < res.out.size() && std::isdigit(static_cast<unsigned char>(res.out[at])))
        return std::atoi(res.out.c_str() + at);
    }
    return 0;
  };
  auto says = [&](const char* line) { return res.out.find(line) != std::string::npos; };
  const int fixed = number_after("Would have corrected ") + number_after("Attempted to correct ");
  const int unwritten = number_after("\nCould not write ");
  EXPECT_EQ(last["fixed"], fixed) << what;
  EXPECT_EQ(last["unwritten"], unwritten) << what;
  // Complete: the check reached its summary, and that does not say it is
  // not complete. A run that stopped before (a file not found, too many
  // records) is not complete either. Under quiet a clean run prints
  // nothing at all.
  const bool summed_up = fixed != 0 || unwritten != 0 ||
                         says("\nNo errors detected in message base\n") || res.out.empty();
  EXPECT_EQ(last["complete"],
            summed_up && !says("Could not read all of the message base - the check is not "
                               "complete!\n"))
      << what;
  std::vector<std::string> advice;
  if (says("ZORPA Squeeze option ")) advice.push_back("squeeze");
  if (says("to move topic messages and delete topics to do more recovery\n"))
    advice.push_back("topics");
  if (says(" to run KELDORAN again after all previous steps have been completed\n"))
    advice.push_back("again");
  EXPECT_EQ(last["advice"].get<std::vector<std::string>>(), advice) << what;
}

void run_case(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<Section> sections = parse_case(ss.str());
  bool update = std::getenv("KELDORAN_UPDATE_CASES") != nullptr;

  TempDir dir;
  base_text::BaseFiles base;
  bool built = false;
  // Index of the current run's sections, to check or rewrite them.
  for (size_t k = 0; k < sections.size(); ++k) {
    Section& s = sections[k];
    if (s.name == "base") {
      base = base_text::parse_base(join_lines(s.body));
      base_text::write_base(base, dir.path());
      built = true;
    } else if (s.name == "squeeze") {
      squeeze(dir.path());
    } else if (s.name == "run") {
      ASSERT_TRUE(built) << path << ": [run] before [base]";
      Snapshot before = take_snapshot(dir.path());
      RunResult res = run_binary(KELDORAN_BINARY, dir.path(), split_args(s.arg), base.noxapath_set,
                                 base.noxapath);
      Snapshot after = take_snapshot(dir.path());
      ASSERT_FALSE(res.timed_out) << path << ": run did not end";
      std::vector<std::string> changes = describe_changes(before, after, base);
      std::string out = visible(res.out);

      // The sections that belong to this run, up to the next [run].
      Section* stdout_s = nullptr;
      Section* stderr_s = nullptr;
      Section* exit_s = nullptr;
      Section* changes_s = nullptr;
      for (size_t m = k + 1; m < sections.size() && sections[m].name != "run"; ++m) {
        if (sections[m].name == "stdout") stdout_s = &sections[m];
        if (sections[m].name == "stderr") stderr_s = &sections[m];
        if (sections[m].name == "exit") exit_s = &sections[m];
        if (sections[m].name == "changes") changes_s = &sections[m];
        if (sections[m].name == "squeeze" || sections[m].name == "base") break;
      }
      if (update) {
        if (stdout_s) stdout_s->body = lines_of(out), stdout_s->body.push_back("");
        if (stderr_s) {
          stderr_s->body = lines_of(visible(res.err)), stderr_s->body.push_back("");
        } else if (!res.err.empty()) {
          ADD_FAILURE() << path << ": add a [stderr] section; this run wrote to standard error";
        }
        if (exit_s) exit_s->arg = std::to_string(res.exit_code);
        if (changes_s) {
          changes_s->body = changes.empty() ? std::vector<std::string>{"none"} : changes;
          changes_s->body.push_back("");
        } else if (!changes.empty()) {
          ADD_FAILURE() << path << ": add a [changes] section; this run changed files";
        }
        continue;
      }
      check_log(path + ": [run] " + s.arg, before, res, after, split_args(s.arg), base);
      ASSERT_NE(stdout_s, nullptr) << path << ": a [run] needs a [stdout]";
      // A case file cannot show empty lines at the end of a report (the one
      // before the next section header is layout), so they are not compared.
      EXPECT_EQ(join_lines(trimmed(lines_of(out))), join_lines(trimmed(stdout_s->body)))
          << path << ": [run] " << s.arg;
      EXPECT_EQ(join_lines(trimmed(lines_of(visible(res.err)))),
                stderr_s ? join_lines(trimmed(stderr_s->body)) : "")
          << path << ": standard error of [run] " << s.arg;
      ASSERT_NE(exit_s, nullptr) << path << ": a [run] needs an [exit]";
      EXPECT_EQ(std::to_string(res.exit_code), exit_s->arg) << path << ": [run] " << s.arg;
      std::vector<std::string> want;
      if (changes_s) want = trimmed(changes_s->body);
      if (want.size() == 1 && want[0] == "none") want.clear();
      EXPECT_EQ(join_lines(changes), join_lines(want)) << path << ": changes of [run] " << s.arg;
    }
  }
  if (update) {
    std::ofstream o(path, std::ios::trunc);
    for (size_t k = 0; k < sections.size(); ++k) {
      const Section& s = sections[k];
      if (!s.name.empty()) o << "[" << s.name << "]" << (s.arg.empty() ? "" : " " + s.arg) << "\n";
      for (const std::string& l : s.body) o << l << "\n";
    }
  }
}

void find_cases(const std::string& dir, std::vector<std::string>* out) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".case" && it->is_regular_file(ec))
      out->push_back(it->path().string());
}

// The first run of a case: its arguments and the sections that follow it.
std::string first_run(const std::vector<Section>& sections) {
  std::string out;
  bool in_run = false;
  for (const Section& s : sections) {
    if (s.name == "run" && in_run) break;
    if (s.name == "squeeze" || (in_run && s.name == "base")) break;
    if (s.name == "run") in_run = true;
    if (!in_run) continue;
    out += "[" + s.name + "]" + (s.arg.empty() ? "" : " " + s.arg) + "\n" + join_lines(s.body);
  }
  return out;
}

// The data files and the enclosure directory enc of a snapshot.
Snapshot base_part(const Snapshot& all, const std::string& enc) {
  Snapshot out;
  for (const auto& [p, content] : all)
    if (p == "MSGHDR.BBS" || p == "MSG.BBS" || p == "USERLOG.BBS" ||
        (!enc.empty() && (p == enc || p.rfind(enc + "/", 0) == 0)))
      out[p] = content;
  return out;
}

// The enclosure directory the first run of a case names (the last files=).
std::string files_of_first_run(const std::vector<Section>& sections) {
  std::string files;
  for (const Section& s : sections)
    if (s.name == "run") {
      for (const std::string& a : split_args(s.arg))
        if (a.size() >= 6 && ::strncasecmp(a.c_str(), "files=", 6) == 0) files = a.substr(6);
      break;
    }
  while (!files.empty() && files.back() == '/') files.pop_back();
  return files;
}

// The base of every case, dumped by keldoran-dump, is rebuilt byte for byte
// from the dump; and the dump, put unchanged in the place of the case's
// base, makes a case that passes: the same report, the same changes.
// Cases whose data files are kept apart (path, omit, NOXAPATH) are left
// out: a dump rebuilds a base in one directory.
TEST(DumpedCases, EveryBaseComesBackAndItsDumpIsACase) {
  std::vector<std::string> cases;
  find_cases(KELDORAN_CASES, &cases);
  std::sort(cases.begin(), cases.end());
  int dumped = 0;
  for (const std::string& path : cases) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<Section> sections = parse_case(ss.str());
    const Section* base_s = nullptr;
    for (const Section& s : sections)
      if (s.name == "base" && !base_s) base_s = &s;
    if (!base_s) continue;
    base_text::BaseFiles base = base_text::parse_base(join_lines(base_s->body));
    if (!base.where.empty() || !base.has_hdr || !base.has_txt || base.noxapath_set) continue;
    TempDir dir;
    base_text::write_base(base, dir.path());
    // The enclosure directory the case's run checks, when it is one.
    std::string enc = files_of_first_run(sections);
    struct stat st;
    std::vector<std::string> args;
    if (!enc.empty() && ::stat((dir.path() + "/" + enc).c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) continue;  // not a directory: nothing a dump carries
      args.push_back("files=" + enc);
    }
    RunResult dump = run_binary(KELDORAN_DUMP_BINARY, dir.path(), args, false, "");
    ASSERT_EQ(dump.exit_code, 0) << path << "\n" << dump.err;
    ASSERT_EQ(dump.err, "") << path;

    TempDir again;
    base_text::write_base(base_text::parse_base(dump.out), again.path());
    EXPECT_EQ(base_part(take_snapshot(again.path()), enc),
              base_part(take_snapshot(dir.path()), enc))
        << path << "\n"
        << dump.out;

    TempDir case_dir;
    std::string rebuilt = case_dir.path() + "/dumped.case";
    std::ofstream(rebuilt) << "[base]\n" << dump.out << first_run(sections);
    run_case(rebuilt);
    if (HasFailure()) {
      ADD_FAILURE() << path << ": its dump as a case:\n" << dump.out;
      return;
    }
    ++dumped;
  }
  EXPECT_GT(dumped, 50);
  std::printf("case bases dumped, rebuilt and run as cases: %d\n", dumped);
}

// keldoran-dump's command line: where it looks, what it refuses, and how
// it exits. The base: the two records of a reply chain, and an enclosure.
TEST(DumpCommand, ArgumentsAndExitCodes) {
  TempDir dir;
  base_text::write_base(base_text::parse_base("msg 1 flink=2\nmsg 2 blink=1\nfile enc/EM1 x\n"),
                        dir.path() + "/");
  ::mkdir((dir.path() + "/sub").c_str(), 0755);
  struct Row {
    std::string in;  // run there, relative to dir
    std::vector<std::string> args;
    int code;
    std::string out_has, err_has;
  };
  const Row rows[] = {
      {"", {}, 0, "msg 1 flink=2\nmsg 2 blink=1\n", ""},
      {"", {"FILES=enc"}, 0, "dir enc\nfile enc/EM1 x\n", ""},
      {"", {"Rawness"}, 0, "msg 1 flink=2\n#   00: 00 01 01 01", ""},
      {"sub", {".."}, 0, "msg 2 blink=1\n", ""},
      {"sub", {"../sub"}, 1, "", "keldoran-dump: cannot find MSGHDR.BBS\n"},
      {"",
       {"nosuch"},
       2,
       "",
       "keldoran-dump: no such directory: nosuch (keldoran-dump --help tells the usage)\n"},
      {"", {"MSGHDR.BBS"}, 2, "", "keldoran-dump: not a directory: MSGHDR.BBS ("},
      {"", {"-x"}, 2, "", "keldoran-dump: unknown option: -x ("},
      {"", {""}, 2, "", "keldoran-dump: an empty directory name ("},
      {"", {"files=nosuch"}, 1, "", "cannot list the enclosure directory nosuch"},
      {"", {"record=2"}, 0, "#   record 1, message 1; flink 2 -> record 2\n", ""},
      {"", {"record=2", "dot"}, 0, "  r1 -> r2 [label=\"flink\"];\n", ""},
      {"", {"record=3"}, 2, "", "record 3 is beyond the last, 2"},
      {"", {"record=0"}, 2, "", "not a record number: record=0"},
      {"", {"record=x"}, 2, "", "not a record number: record=x"},
      {"", {"dot"}, 2, "", "dot needs record=N"},
      {"", {".", "extra"}, 2, "", "keldoran-dump: a second directory: extra ("},
      {"", {"--help"}, 0, "usage: keldoran-dump [DIR]", ""},
      {"", {"-x", "--version"}, 0, "keldoran-dump, KELDORAN Version ", ""},
  };
  for (const Row& row : rows) {
    RunResult r = run_binary(KELDORAN_DUMP_BINARY, dir.path() + "/" + row.in, row.args, false, "");
    std::string what = row.args.empty() ? "(none)" : row.args[0];
    EXPECT_EQ(r.exit_code, row.code) << what << "\n" << r.err;
    EXPECT_NE(r.out.find(row.out_has), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(row.err_has), std::string::npos) << what << "\n" << r.err;
    if (row.err_has.empty()) {
      EXPECT_EQ(r.err, "") << what;
    }
  }
}

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(std::string path) : path_(std::move(path)) {}
  void TestBody() override { run_case(path_); }

 private:
  std::string path_;
};

}  // namespace
}  // namespace keldoran::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> cases;
  keldoran::test::find_cases(KELDORAN_CASES, &cases);
  std::sort(cases.begin(), cases.end());
  std::string root = KELDORAN_CASES;
  for (const std::string& c : cases) {
    std::string rel = c.substr(root.size() + 1);
    std::string suite = rel.find('/') == std::string::npos ? "top" : rel.substr(0, rel.find('/'));
    std::string name = rel.substr(rel.find('/') + 1);
    name = name.substr(0, name.size() - 5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    // A "-" in a test's name would read as a negative filter to CTest's
    // gtest_filter, which would then run nothing and pass.
    std::replace(suite.begin(), suite.end(), '-', '_');
    testing::RegisterTest(("Case_" + suite).c_str(), name.c_str(), nullptr, nullptr, c.c_str(), 0,
                          [c]() -> testing::Test* { return new keldoran::test::CaseTest(c); });
  }
  return RUN_ALL_TESTS();
}
