#include "report/findings_log.h"

#include <map>
#include <nlohmann/json.hpp>

#include "keldoran/version.h"

namespace keldoran {

using json = nlohmann::ordered_json;

std::string bytes_as_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

const char* status_name(Status s) {
  switch (s) {
    case Status::would:
      return "would";
    case Status::done:
      return "done";
    case Status::failed:
      return "failed";
    case Status::none:
      break;
  }
  return "none";
}

const char* line_type(Kind k) {
  switch (k) {
    case Kind::finding:
      return "finding";
    case Kind::action:
      return "action";
    case Kind::failure:
      return "failure";
    default:
      return nullptr;
  }
}

std::string hex(const void* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t k = 0; k < n; ++k) {
    uint8_t b = static_cast<const uint8_t*>(bytes)[k];
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

// A report line as the log carries it: without its closing newlines.
std::string line_text(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  return bytes_as_text(std::string_view(text).substr(0, end));
}

}  // namespace

struct FindingsLog::Impl {
  FILE* f;
  bool failed = false;
  json pending;  // a finding waiting for the action that follows it
  json writes = json::array();
  std::map<std::string, int> counts;

  void put(const json& j) {
    // Replacement, not an exception, should a text not be valid UTF-8
    // (bytes_as_text makes every text valid).
    std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
    s.push_back('\n');
    if (std::fwrite(s.data(), 1, s.size(), f) != s.size()) failed = true;
  }
  void flush_pending() {
    if (pending.is_null()) return;
    put(pending);
    pending = nullptr;
  }
};

FindingsLog::FindingsLog(FILE* f) : impl_(std::make_unique<Impl>()) { impl_->f = f; }
FindingsLog::~FindingsLog() = default;

void FindingsLog::begin(bool fixup) {
  json j;
  j["type"] = "run";
  j["format"] = "keldoran-findings";
  j["format_version"] = {kFormatMajor, kFormatMinor};
  j["version"] = kVersion;
  j["mode"] = fixup ? "fixup" : "report";
  impl_->put(j);
}

void FindingsLog::entry(const char* stage, Code c, const Value* v, size_t n,
                        const std::string& text, Status s) {
  const Problem& p = problem(c);
  const char* type = line_type(p.kind);
  Impl& m = *impl_;
  if (!type) {
    // A finding takes the action printed right after it; a heading or a
    // new step between them means it had none.
    if (p.kind == Kind::heading || p.kind == Kind::fragment || p.kind == Kind::advice)
      m.flush_pending();
    return;
  }
  ++m.counts[p.code];
  json j;
  j["type"] = type;
  j["pass"] = stage;
  j["code"] = p.code;
  std::string_view names(p.names);
  for (size_t k = 0; k < n && !names.empty(); ++k) {
    size_t end = names.find(' ');
    std::string name(names.substr(0, end));
    if (v[k].s)
      j[name] = bytes_as_text(v[k].s);
    else
      j[name] = v[k].n;
    names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
  }
  if (p.kind == Kind::finding) {
    if (*p.what) j["field"] = p.what;
    j["status"] = status_name(Status::none);
  }
  if (!text.empty()) j["text"] = line_text(text);
  if (p.kind == Kind::action) {
    j["action"] = p.what;
    j["status"] = status_name(s);
    if (s == Status::done || !m.writes.empty()) {
      j["writes"] = std::move(m.writes);
      m.writes = json::array();
    }
    // The finding just before takes the action and its outcome; a line that
    // only says a repair is being tried (a chain entered in fix mode) has
    // none yet, and the finding goes out without.
    if (!m.pending.is_null() && s != Status::none) {
      m.pending["action"] = p.what;
      m.pending["status"] = status_name(s);
    }
  }
  m.flush_pending();
  if (p.kind == Kind::finding)
    m.pending = std::move(j);
  else
    m.put(j);
}

void FindingsLog::wrote(const std::string& file, uint64_t off, const void* bytes, size_t n) {
  impl_->writes.push_back(
      {{"file", bytes_as_text(file)}, {"offset", off}, {"bytes", hex(bytes, n)}});
}

void FindingsLog::removed(const std::string& file) {
  impl_->writes.push_back({{"file", bytes_as_text(file)}, {"removed", true}});
}

void FindingsLog::end(const End& e) {
  Impl& m = *impl_;
  m.flush_pending();
  json j;
  j["type"] = "summary";
  j["counts"] = m.counts;
  j["fixed"] = e.fixed;
  j["unwritten"] = e.unwritten;
  j["complete"] = e.complete;
  if (e.fixup) j["committed"] = e.committed;
  j["interrupted"] = e.interrupted;
  j["recovered"] = e.recovered;
  j["advice"] = e.advice;
  j["exit"] = e.exit_code;
  // Writes no action claimed (none are expected): kept, so that the log
  // still accounts for every byte written.
  if (!m.writes.empty()) j["writes"] = std::move(m.writes);
  m.put(j);
  if (std::fflush(m.f) != 0) m.failed = true;
}

bool FindingsLog::ok() const { return !impl_->failed && !std::ferror(impl_->f); }

}  // namespace keldoran
