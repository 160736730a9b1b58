// Passes 4 and 5: reply links.
//
// A reply chain is held together by each message's blink (the message it
// answers) and flink (the next reply). Pass 2 has already judged each of
// these links on its own (direction, range); here they are judged in pairs.
// The topic link tables, which the topic passes are done with, are cleared
// and filled again from the reply links: Pass 4 reads every header, records
// each claim, and zeroes a blink that another message claimed first or that
// the message it names does not answer, and a flink that another message
// claimed first; Pass 5 then zeroes each flink that no blink answers.
// Headers marked deleted on disk get MF_DELETED here; their claims only fill
// entries nobody else holds, so they never cost a live message its link.
// Nothing later reads the tables.
#include "reply/check_blink_flink.h"

#include "reply/reply_passes.h"

namespace keldoran {

void check_blink_flink(Run& r) {
  WorkingIndex& x = r.idx;
  // What the topic passes left in the tables means nothing for reply links.
  x.clear_links(x.last_in_sys);
  bool all_read = check_reply_claims(r);
  check_reply_answers(r, all_read);
}

}  // namespace keldoran
