// The chains through one header record: the reply chain (blink, flink,
// and the message a reply answers, repnum), the topic chain (tblink,
// tflink) and the waiting chain (wflink, and the users whose chain starts
// there), every link followed to the record that carries its number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/dump/image.h"

namespace keldoran::dump {

struct Link {
  enum State {
    kAnswered,  // the target links back (or the link needs no answer)
    kOneSided,  // the target does not link back
    kMissing,   // no record carries the number
    kLoop,      // the target is already in the chain
    kCrossing,  // a waiting link from another chain into this one
  };
  unsigned from;      // physical number; 0 for a user's head
  long user = -1;     // the user whose head it is
  const char* field;  // "flink", "head", ...
  uint16_t value;     // the message number the link holds
  unsigned to = 0;    // the record carrying it (0 when missing)
  State state = kAnswered;
};

struct Chain {
  const char* name;               // "reply", "topic", "waiting"
  std::vector<unsigned> records;  // from its first message to its last
  std::vector<Link> links;        // those of its records; then links into it from outside
};

// The three chains through record phys (1 to the number of records).
std::vector<Chain> chains_through(const BaseImage& base, unsigned phys);

// The record and its chains as description comments: the record's line,
// then each chain a record a line with its links and where they lead.
std::string describe_chains(const BaseImage& base, unsigned phys, bool raw);

// The same as a Graphviz graph: records as nodes, links as labelled edges;
// a link that is not answered or leads nowhere drawn red.
std::string chains_dot(const BaseImage& base, unsigned phys);

}  // namespace keldoran::dump
