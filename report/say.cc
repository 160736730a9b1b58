#include "report/say.h"

#include <cerrno>
#include <cstring>

#include "report/findings_log.h"
#include "report/held_output.h"

namespace keldoran {

namespace {

// The n-th name of a space-separated list, or an empty view.
std::string_view nth_name(const char* names, size_t n) {
  std::string_view s(names);
  size_t k = 0;
  while (!s.empty()) {
    size_t end = s.find(' ');
    std::string_view name = s.substr(0, end);
    if (k++ == n) return name;
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return {};
}

// The place of a name in a space-separated list, or -1.
int place_of(const char* names, std::string_view name) {
  for (size_t k = 0;; ++k) {
    std::string_view n = nth_name(names, k);
    if (n.empty()) return -1;
    if (n == name) return static_cast<int>(k);
  }
}

void put(Run& r, const std::string& line) {
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), r.out);
}

// The counters a printed row moves, and the report held under "quiet" let go
// once a line counts or fails.
void account(Run& r, const Problem& p) {
  switch (p.count) {
    case Count::none:
    case Count::repair:
      break;
    case Count::either:
      r.fixed += r.fixup ? 1 : -1;
      break;
    case Count::one:
      ++r.fixed;
      break;
    case Count::unwritten:
      ++r.unwritten;
      break;
    case Count::incomplete:
      ++r.incomplete;
      break;
    case Count::unchecked:
      ++r.unchecked;
      break;
  }
  if (r.held && (p.count != Count::none || p.kind == Kind::failure)) r.held->release();
}

// The advice a row brings to the summary.
void advise(Run& r, const Problem& p) {
  if (p.advice & kAdviseSqueeze) ++r.need_zorpa;
  if (p.advice & kAdviseTopics) ++r.fixtopic;
  if (p.advice & kAdviseAgain) ++r.keldoran;
}

std::string& scratch() {
  static std::string line;
  line.clear();
  return line;
}

}  // namespace

void render(const char* fmt, const Value* v, size_t n, std::string* out) {
  size_t next = 0;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
      out->append(p, len);
      p += len;
      continue;
    }
    if (p[1] == '%') {
      out->push_back('%');
      p += 2;
      continue;
    }
    // A conversion: flags, width, precision, an "l", the letter.
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0123456789.l", *q)) ++q;
    if (!*q) break;
    char spec[16];
    size_t len = static_cast<size_t>(q - p) + 1;
    if (len >= sizeof spec) break;
    std::memcpy(spec, p, len);
    spec[len] = 0;
    const Value* val = next < n ? &v[next] : nullptr;
    ++next;
    char buf[64];
    int w = 0;
    bool wide = q[-1] == 'l';
    switch (*q) {
      case 's': {
        // Texts can be long (a path): formatted straight into the output.
        const char* s = val && val->s ? val->s : "";
        int need = std::snprintf(nullptr, 0, spec, s);
        if (need > 0) {
          size_t at = out->size();
          out->resize(at + static_cast<size_t>(need) + 1);
          std::snprintf(out->data() + at, static_cast<size_t>(need) + 1, spec, s);
          out->resize(at + static_cast<size_t>(need));
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        long long x = val && !val->s ? val->n : 0;
        w = wide ? std::snprintf(buf, sizeof buf, spec, static_cast<unsigned long>(x))
                 : std::snprintf(buf, sizeof buf, spec, static_cast<unsigned>(x));
        break;
      }
      default: {  // d, i
        long long x = val && !val->s ? val->n : 0;
        w = wide ? std::snprintf(buf, sizeof buf, spec, static_cast<long>(x))
                 : std::snprintf(buf, sizeof buf, spec, static_cast<int>(x));
        break;
      }
    }
    if (w > 0) out->append(buf, std::min(static_cast<size_t>(w), sizeof buf - 1));
    p = q + 1;
  }
}

void say(Run& r, Code c, Values v) {
  const Problem& p = problem(c);
  // Under "quiet" no progress counter is printed, the one on the report too.
  if (p.kind == Kind::counter && r.quiet) return;
  std::string& line = scratch();
  render(p.format, v.begin(), v.size(), &line);
  put(r, line);
  account(r, p);
  advise(r, p);
  // A repair told by one line (counted whatever became of it) is logged
  // with the outcome its mode gives it.
  Status s = Status::none;
  if (p.kind == Kind::action && (p.count == Count::either || p.count == Count::one))
    s = r.fixup ? Status::done : Status::would;
  if (r.log) r.log->entry(r.stage, c, v.begin(), v.size(), line, s);
}

void say_to(FILE* out, Code c, Values v) {
  std::string& line = scratch();
  render(problem(c).format, v.begin(), v.size(), &line);
  std::fwrite(line.data(), 1, line.size(), out);
}

void repaired(Run& r, Code action, Values v, Status s) {
  int e = errno;
  const Problem& p = problem(action);
  std::string& line = scratch();
  if (s == Status::failed) {
    // The failure line takes its values by name from the action's, and
    // the reason from errno.
    const Problem& f = problem(p.failed);
    Value fv[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t fn = 0;
    for (std::string_view name; fn < 8 && !(name = nth_name(f.names, fn)).empty(); ++fn) {
      int k = place_of(p.names, name);
      if (name == "reason")
        fv[fn] = std::strerror(e);
      else if (k >= 0 && static_cast<size_t>(k) < v.size())
        fv[fn] = v.begin()[k];
    }
    render(f.format, fv, fn, &line);
    put(r, line);
    account(r, f);
  } else {
    render(s == Status::done && p.done ? p.done : p.format, v.begin(), v.size(), &line);
    put(r, line);
    if (p.count == Count::repair) r.fixed += s == Status::done ? 1 : -1;
    account(r, p);
    advise(r, p);
    if (r.held) r.held->release();
  }
  if (r.log) r.log->entry(r.stage, action, v.begin(), v.size(), line, s);
  errno = e;
}

}  // namespace keldoran

namespace keldoran {

void say_reason(FILE* err, const std::string& path, int errnum) {
  say_to(err, Code::open_reason, {path, std::strerror(errnum)});
}

}  // namespace keldoran
