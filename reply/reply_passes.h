// The two halves of the reply link check, for check_blink_flink.
#pragma once

#include "model/context.h"

namespace keldoran {

// Pass 4: reads every header and records, on the link tables, who names each
// message by blink (successor entry) and by flink (predecessor entry),
// zeroing the links that collide or are not answered. False when a header
// could not be read; the scan then stopped there.
bool check_reply_claims(Run& r);

// Pass 5: from the tables alone, zeroes each flink that no blink answers.
// With judge false (Pass 4 did not see every header) it judges nothing.
void check_reply_answers(Run& r, bool judge);

}  // namespace keldoran
