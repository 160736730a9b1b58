#include "tools/dump/chains.h"

#include <algorithm>
#include <map>
#include <set>

#include "model/header.h"
#include "tools/dump/describe.h"
#include "waiting/user_record.h"

namespace keldoran::dump {

namespace {

struct Records {
  const BaseImage& base;
  std::vector<std::vector<unsigned>> by_number = std::vector<std::vector<unsigned>>(65536);

  // The records whose wflink holds each number, in file order.
  std::vector<std::vector<unsigned>> by_wflink = std::vector<std::vector<unsigned>>(65536);

  explicit Records(const BaseImage& b) : base(b) {
    for (unsigned p = 1; p <= count(); ++p) {
      by_number[number(p)].push_back(p);
      by_wflink[field(p, H_WFLINK)].push_back(p);
    }
  }
  unsigned count() const { return static_cast<unsigned>(base.hdr.size() / kHeaderSize); }
  const uint8_t* rec(unsigned p) const { return base.hdr.data() + (p - 1) * kHeaderSize; }
  uint16_t number(unsigned p) const { return get16(rec(p), H_MNUM); }
  uint16_t field(unsigned p, int off) const { return get16(rec(p), off); }
  // The record a link leads to: the first carrying the number that is not
  // marked deleted, else the first at all; 0 when none does.
  unsigned find(uint16_t n) const {
    if (n == 0) return 0;
    for (unsigned p : by_number[n])
      if (!(rec(p)[H_STATUS] & HF_DELETED)) return p;
    return by_number[n].empty() ? 0 : by_number[n].front();
  }
  bool is_tdir(unsigned p) const { return rec(p)[H_TOPIC] & TF_TDIR; }
};

const char* field_name(int off) {
  switch (off) {
    case H_BLINK:
      return "blink";
    case H_FLINK:
      return "flink";
    case H_TBLINK:
      return "tblink";
    case H_TFLINK:
      return "tflink";
    case H_WFLINK:
      return "wflink";
    case H_REPNUM:
      return "repnum";
  }
  return "?";
}

// Follows one link of record p; answer is the field the target should
// carry p's number in (-1: none asked).
Link follow(const Records& rs, unsigned p, int off, int answer) {
  Link l{p, -1, field_name(off), rs.field(p, off)};
  l.to = rs.find(l.value);
  if (!l.to)
    l.state = Link::kMissing;
  else if (answer >= 0 && rs.field(l.to, answer) != rs.number(p))
    l.state = Link::kOneSided;
  // The first message of a topic chain names its directory, which does
  // not link back.
  if (off == H_TBLINK && l.to && rs.is_tdir(l.to)) l.state = Link::kAnswered;
  return l;
}

// Walks from phys by one field, as long as the links lead to a record not
// yet in the chain; a directory ends a walk back by tblink.
std::vector<unsigned> walk(const Records& rs, unsigned phys, int off, std::set<unsigned>* seen) {
  std::vector<unsigned> out;
  for (unsigned p = phys; rs.field(p, off);) {
    unsigned to = rs.find(rs.field(p, off));
    if (!to || !seen->insert(to).second) break;
    out.push_back(to);
    if (off == H_TBLINK && rs.is_tdir(to)) break;
    p = to;
  }
  return out;
}

// The record a waiting chain reaches p from: the first whose wflink names
// p's number.
unsigned waiting_before(const Records& rs, unsigned p) {
  if (rs.number(p) == 0) return 0;
  for (unsigned q : rs.by_wflink[rs.number(p)])
    if (q != p) return q;
  return 0;
}

// The links of each record of a chain along it: a link to a record of the
// chain other than its neighbour that way is a loop.
void annotate(const Records& rs, Chain* c, int back, int fwd) {
  std::set<unsigned> members(c->records.begin(), c->records.end());
  for (size_t k = 0; k < c->records.size(); ++k) {
    unsigned p = c->records[k];
    for (int off : {back, fwd}) {
      if (off < 0 || !rs.field(p, off)) continue;
      Link l = follow(rs, p, off, off == back ? fwd : back);
      bool ahead = off == fwd;
      unsigned neighbour = ahead ? (k + 1 < c->records.size() ? c->records[k + 1] : 0)
                                 : (k > 0 ? c->records[k - 1] : 0);
      if (l.to && members.count(l.to) && l.to != neighbour) l.state = Link::kLoop;
      c->links.push_back(l);
    }
  }
}

// A chain of back and forward links, from its first message to its last.
Chain walk_pair(const Records& rs, unsigned phys, const char* name, int back, int fwd) {
  Chain c{name, {}, {}};
  std::set<unsigned> seen{phys};
  std::vector<unsigned> before = walk(rs, phys, back, &seen);
  c.records.assign(before.rbegin(), before.rend());
  c.records.push_back(phys);
  for (unsigned p : walk(rs, phys, fwd, &seen)) c.records.push_back(p);
  annotate(rs, &c, back, fwd);
  return c;
}

// The waiting chain: forward by wflink; back through the records whose
// wflink names the one after them; and the users whose chain starts at its
// first message.
Chain walk_waiting(const Records& rs, unsigned phys) {
  Chain c{"waiting", {}, {}};
  std::set<unsigned> seen{phys};
  for (unsigned p = waiting_before(rs, phys); p && seen.insert(p).second; p = waiting_before(rs, p))
    c.records.push_back(p);
  std::reverse(c.records.begin(), c.records.end());
  c.records.push_back(phys);
  for (unsigned p : walk(rs, phys, H_WFLINK, &seen)) c.records.push_back(p);
  annotate(rs, &c, -1, H_WFLINK);
  // Another chain running into this one: where two waiting chains cross.
  std::set<unsigned> members(c.records.begin(), c.records.end());
  for (unsigned p : c.records)
    for (unsigned q : rs.by_wflink[rs.number(p)])
      if (!members.count(q) && rs.number(p) != 0) {
        Link l = follow(rs, q, H_WFLINK, -1);
        if (l.to == p) {
          l.state = Link::kCrossing;
          c.links.push_back(l);
        }
      }
  uint16_t first = rs.number(c.records.front());
  const std::vector<uint8_t>& u = rs.base.users;
  for (size_t at = 0; first && at + kUserSize <= u.size(); at += kUserSize)
    if (get16(u.data() + at, U_FLINK) == first)
      c.links.push_back(
          Link{0, static_cast<long>(at / kUserSize), "head", first, c.records.front()});
  return c;
}

std::string user_name(const BaseImage& base, long user) {
  const uint8_t* u = base.users.data() + user * kUserSize;
  size_t n = 0;
  while (n < 59 && u[n]) ++n;
  return std::string(reinterpret_cast<const char*>(u), n);
}

// Text inside a quoted Graphviz label.
std::string dot_text(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += (c < 0x20 || c >= 0x7F) ? '.' : static_cast<char>(c);
  }
  return out;
}

std::string where(const Link& l) {
  std::string s = std::string(l.field) + " " + std::to_string(l.value);
  switch (l.state) {
    case Link::kMissing:
      return s + " -> no such message";
    case Link::kLoop:
      return s + " -> record " + std::to_string(l.to) + ", a loop";
    case Link::kOneSided:
      return s + " -> record " + std::to_string(l.to) + ", which does not link back";
    case Link::kCrossing:
      return s + " -> record " + std::to_string(l.to) + ", into this chain from another";
    case Link::kAnswered:
      break;
  }
  return s + " -> record " + std::to_string(l.to);
}

}  // namespace

std::vector<Chain> chains_through(const BaseImage& base, unsigned phys) {
  Records rs(base);
  std::vector<Chain> out;
  out.push_back(walk_pair(rs, phys, "reply", H_BLINK, H_FLINK));
  // The message a reply answers, for each record of its chain.
  for (unsigned p : std::vector<unsigned>(out[0].records))
    if (reply_number(rs.rec(p))) {
      Link l = follow(rs, p, H_REPNUM, -1);
      out[0].links.push_back(l);
    }
  out.push_back(walk_pair(rs, phys, "topic", H_TBLINK, H_TFLINK));
  out.push_back(walk_waiting(rs, phys));
  return out;
}

std::string describe_chains(const BaseImage& base, unsigned phys, bool raw) {
  Records rs(base);
  std::string d = "# record " + std::to_string(phys) + " and the chains through it\n";
  d += record_line(base, phys) + "\n";
  if (raw) d += hex_comment(rs.rec(phys), kHeaderSize);
  for (const Chain& c : chains_through(base, phys)) {
    d += "# " + std::string(c.name) + " chain, " + std::to_string(c.records.size()) +
         (c.records.size() == 1 ? " record" : " records") + ":\n";
    std::map<unsigned, std::string> links_of;
    for (const Link& l : c.links)
      if (l.user < 0 && l.state != Link::kCrossing) links_of[l.from] += "; " + where(l);
    for (unsigned p : c.records) {
      d += "#   record " + std::to_string(p) + ", message " + std::to_string(rs.number(p));
      if (rs.is_tdir(p)) d += " (a topic directory)";
      d += links_of[p] + "\n";
    }
    for (const Link& l : c.links)
      if (l.state == Link::kCrossing)
        d += "#   record " + std::to_string(l.from) + ", message " +
             std::to_string(rs.number(l.from)) + ": " + where(l) + "\n";
    for (const Link& l : c.links)
      if (l.user >= 0)
        d += "#   user " + std::to_string(l.user) + " (" + quote(user_name(base, l.user)) +
             "): " + where(l) + "\n";
  }
  return d;
}

std::string chains_dot(const BaseImage& base, unsigned phys) {
  Records rs(base);
  std::vector<Chain> chains = chains_through(base, phys);
  std::string d = "digraph \"record " + std::to_string(phys) + "\" {\n";
  d += "  node [shape=box, fontname=\"monospace\"];\n";
  std::set<unsigned> nodes;
  for (const Chain& c : chains) {
    nodes.insert(c.records.begin(), c.records.end());
    for (const Link& l : c.links)
      if (l.state == Link::kCrossing) nodes.insert(l.from);
  }
  for (unsigned p : nodes) {
    d += "  r" + std::to_string(p) + " [label=\"record " + std::to_string(p) + "\\nmessage " +
         std::to_string(rs.number(p)) + (rs.is_tdir(p) ? "\\ntopic directory" : "") + "\"";
    if (p == phys) d += ", style=bold, penwidth=2";
    d += "];\n";
  }
  std::set<std::string> drawn;
  for (const Chain& c : chains)
    for (const Link& l : c.links) {
      std::string from = l.user >= 0 ? "u" : "r";
      from += l.user >= 0 ? std::to_string(l.user) : std::to_string(l.from);
      if (l.user >= 0 && drawn.insert(from).second)
        d += "  " + from + " [shape=ellipse, label=\"user " + std::to_string(l.user) + "\\n" +
             dot_text(user_name(base, l.user)) + "\"];\n";
      std::string to = "r";
      to += std::to_string(l.to);
      if (l.state == Link::kMissing) {
        to = "missing" + std::to_string(l.value);
        if (drawn.insert(to).second)
          d += "  " + to + " [label=\"no message " + std::to_string(l.value) +
               "\", color=red, fontcolor=red, style=dashed];\n";
      }
      std::string edge = from + " -> " + to + " [label=\"" + l.field + "\"";
      if (l.state == Link::kOneSided || l.state == Link::kMissing)
        edge += ", color=red, fontcolor=red, penwidth=2";
      else if (l.state == Link::kLoop || l.state == Link::kCrossing)
        edge += ", color=orange, fontcolor=orange, penwidth=2";
      else if (std::string(l.field) == "repnum")
        edge += ", style=dashed";
      if (drawn.insert(edge).second) d += "  " + edge + "];\n";
    }
  return d + "}\n";
}

}  // namespace keldoran::dump
