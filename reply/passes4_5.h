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
#pragma once

#include "model/context.h"

namespace keldoran {

// Pass 4 (reply/pass4.cc): clears the link tables, reads every header and
// records, on the tables, who names each message by blink (successor entry)
// and by flink (predecessor entry), zeroing the links that collide or are
// not answered. A header it could not read ends the scan there: the claims
// are cut short.
void check_blink_flink(Run& r);

// Pass 5 (reply/pass5.cc): from the tables alone, zeroes each flink that no
// blink answers. After a Pass 4 that did not see every header it judges
// nothing.
void check_reply_answers(Run& r);

}  // namespace keldoran
