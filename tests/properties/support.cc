/*
 * Runs the checker inside the test process, makes bases for property tests and judges the outcome.
 * A seed goes through options_for to become generator options; run_on or run_in gives back the
 * exit code and report text, which clean and finding_kinds read. When a property fails,
 * shrunk_failure passes the options to shrink_failure and then to failure_report. A failing base
 * travels as its options, not as files, so it can be generated again at each step.
 */
#include "tests/properties/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"

namespace keldoran::prop {

Outcome run_on(FileSystem& fs, const std::vector<std::string>& args) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = ::open_memstream(&buf, &len);
  Invocation inv;
  inv.args = args;
  inv.fs = &fs;
  inv.out = out;
  inv.terminal = false;
  Outcome o;
  o.code = run_keldoran(inv);
  // The stream must be closed before buf and len are read: open_memstream brings them up to date
  // only on a flush or close. The buffer is then the caller's to free, once the report is copied
  // out.
  std::fclose(out);
  o.report.assign(buf, len);
  std::free(buf);
  return o;
}

Outcome run_in(const std::string& dir, const std::vector<std::string>& args) {
  test::DirFileSystem fs(dir);
  return run_on(fs, args);
}

int run_quietly(FileSystem& fs, const std::vector<std::string>& args) {
  // Opened on the first call and kept open for the life of the process, so repeated runs share one
  // stream.
  static FILE* sink = std::fopen("/dev/null", "w");
  Invocation inv;
  inv.args = args;
  inv.fs = &fs;
  inv.out = sink;
  inv.terminal = false;
  return run_keldoran(inv);
}

test::MemFileSystem base_in_memory(uint64_t seed, unsigned records, double damage) {
  gen::Options o;
  o.seed = seed;
  o.records = records;
  o.damage = damage;
  o.enclosed = 0.15;
  gen::Base b = gen::generate(o);
  test::MemFileSystem fs;
  fs.files["MSGHDR.BBS"] = b.hdr;
  fs.files["MSG.BBS"] = b.txt;
  fs.files["USERLOG.BBS"] = b.users;
  fs.dirs.insert(gen::kEnclosureDir);
  for (const auto& [name, content] : b.enclosures)
    fs.files[std::string(gen::kEnclosureDir) + "/" + name].assign(content.begin(), content.end());
  return fs;
}

std::map<std::string, long long> mtimes(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, long long> m;
  std::error_code ec;
  // An error ends the walk instead of throwing: a directory that can't be opened gives an empty
  // map, a later failure the entries read so far.
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The entry's own time, a link's not followed.
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    m[it->path().lexically_relative(dir).generic_string()] =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return m;
}

std::vector<std::string> finding_kinds(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    // Skip banners, dumps, repair lines, progress and the summary.
    if (line.empty() || line.rfind("   ", 0) == 0 || line.rfind("Pass ", 0) == 0 ||
        line.rfind("\nPass", 0) == 0 || line.rfind("Header is as follows", 0) == 0 ||
        line.rfind("KELDORAN Version", 0) == 0 || line.rfind("NOXA 2.2", 0) == 0 ||
        line.rfind("User # ", 0) == 0 || line.find("User # ") != std::string::npos ||
        (line.size() > 3 && line[2] == ':' && std::isxdigit(static_cast<unsigned char>(line[0]))) ||
        line.rfind("Attempted to correct", 0) == 0 || line.rfind("Would have corrected", 0) == 0 ||
        line.rfind("ZORPA", 0) == 0 || line.rfind("Would need", 0) == 0 ||
        line.rfind("Need to", 0) == 0 || line.rfind("No errors detected", 0) == 0 ||
        line.rfind("Could not write", 0) == 0 || line.rfind("Crossed waiting", 0) == 0 ||
        line.rfind("Checking userlog", 0) == 0)
      continue;
    std::string k;
    bool in_num = false;
    // A run of digits becomes a single N whatever its length, so "Message 120 of 7" gives "Message
    // N of N", while "1,234" gives "N,N".
    for (char c : line) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        if (!in_num) k += 'N';
        in_num = true;
      } else {
        in_num = false;
        k += c;
      }
    }
    out.push_back(k);
  }
  return out;
}

bool clean(const Outcome& o) {
  // The leading newline makes the summary a whole line of its own, and nothing may follow it.
  const std::string tail = "\nNo errors detected in message base\n";
  return o.code == 0 && o.report.size() >= tail.size() &&
         o.report.compare(o.report.size() - tail.size(), tail.size(), tail) == 0;
}

gen::Options options_for(uint64_t seed, double damage, unsigned max_records) {
  gen::Options o;
  o.seed = seed;
  o.damage = damage;
  // Mostly small bases, where faults meet each other; now and then a large one.
  uint64_t h = seed * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  unsigned r = static_cast<unsigned>(h % 1000);
  // Of the 1000 values of r, 600 give 1 to 60 records, 350 give 60 to 659 and 50 give 600 to 6599,
  // before the cap below.
  if (r < 600)
    o.records = 1 + static_cast<unsigned>((h >> 10) % 60);
  else if (r < 950)
    o.records = 60 + static_cast<unsigned>((h >> 10) % 600);
  else
    o.records = 600 + static_cast<unsigned>((h >> 10) % 6000);
  if (o.records > max_records) o.records = max_records;
  return o;
}

gen::Options shrink_failure(gen::Options o, const PropertyFault& fault, int tries) {
  auto smaller = [](const gen::Options& o) {
    std::vector<gen::Options> out;
    auto with = [&](auto change) {
      gen::Options c = o;
      change(c);
      out.push_back(c);
    };
    // Boldest cut first, since the caller takes the first that still fails: 100 records are tried
    // as 50, 75, then 99.
    if (o.records > 1) {
      with([](gen::Options& c) { c.records /= 2; });
      with([](gen::Options& c) { c.records = c.records * 3 / 4; });
      with([](gen::Options& c) { c.records -= 1; });
    }
    // Kinds are dropped one at a time, and the last one set is never dropped, so the mask can't
    // become empty here.
    for (int b = 0; b < gen::kKindCount && o.damage > 0; ++b)
      if ((o.kinds & (1u << b)) && o.kinds != (1u << b))
        with([b](gen::Options& c) { c.kinds &= ~(1u << b); });
    if (o.damage > 0.001) with([](gen::Options& c) { c.damage /= 2; });
    return out;
  };
  // Greedy descent: the first candidate that still fails becomes the new start and its own
  // candidates are built afresh. It ends when no candidate fails or the budget is spent; each call
  // of fault costs one try, whether or not it finds anything.
  for (bool shrunk = true; shrunk && tries > 0;) {
    shrunk = false;
    for (const gen::Options& c : smaller(o)) {
      if (tries-- <= 0) break;
      if (fault(c).empty()) continue;
      o = c;
      shrunk = true;
      break;
    }
  }
  return o;
}

std::string failure_report(const gen::Options& o, const std::string& fault) {
  std::string kinds;
  if (o.kinds == gen::K_ALL) {
    kinds = "all";
  } else {
    for (int b = 0; b < gen::kKindCount; ++b)
      if (o.kinds & (1u << b)) {
        if (!kinds.empty()) kinds += ',';
        kinds += gen::kind_name(1u << b);
      }
  }
  char how[200];
  std::snprintf(how, sizeof how, "genbase --seed %llu --records %u --damage %g --kinds %s",
                static_cast<unsigned long long>(o.seed), o.records, o.damage, kinds.c_str());
  std::string out = fault + "\n" + how + "\n";
  if (o.records <= 200) out += "--- base ---\n" + gen::describe(gen::generate(o));
  return out;
}

std::string shrunk_failure(const gen::Options& o, const PropertyFault& fault) {
  if (fault(o).empty()) return "";
  // The fault is asked for again on the shrunk options, because its text may differ from the one
  // found on the original base.
  gen::Options s = shrink_failure(o, fault);
  return failure_report(s, fault(s));
}

}  // namespace keldoran::prop
