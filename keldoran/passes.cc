#include "keldoran/passes.h"

#include "enclosure/passes6_7.h"
#include "reply/passes4_5.h"
#include "scan/pass1.h"
#include "scan/pass2.h"
#include "topic/check_tdirs.h"
#include "topic/pass3.h"
#include "waiting/fixup_wflinks.h"

namespace keldoran {

namespace {

// A read that failed, or a header file that read on past its length, leaves
// the index short of what the file holds: a later pass would take the
// records it lacks for missing, and delete enclosure files or clear links
// that belong to them. No pass runs after that.
bool base_whole(const Run& r) {
  return !r.infile.read_errors() && !r.txtfile.read_errors() && !r.index_short;
}
// Pass 5 follows Pass 4 whatever Pass 4 could read; it judges only what
// Pass 4 saw in full.
bool reply_claims_made(const Run& r) { return r.reply_claims != Run::Claims::kNotMade; }
bool enclosures_named(const Run& r) { return base_whole(r) && !r.enclosed_dir.empty(); }
bool waiting_chains_wanted(const Run& r) { return base_whole(r) && r.crossed_wflink != 0; }
bool user_log_open(const Run& r) { return waiting_chains_wanted(r) && r.userlog != nullptr; }

}  // namespace

const PassEntry kPasses[] = {
    {1, "Setup", "setup", pass1, nullptr},
    {2, "Gathering blinks, flinks and reply numbers", "links", pass2, base_whole},
    {0, nullptr, "directories", check_tdirs, base_whole},
    {3, "Checking topic chains", "topics", check_chains, base_whole},
    {4, "Checking validity of blinks and flinks", "reply_claims", check_blink_flink, base_whole},
    {5, "Checking for circular blinks and flinks", "reply_answers", check_reply_answers,
     reply_claims_made},
    {6, "Checking for orphaned file enclosures", "orphaned_files", check_enclosed,
     enclosures_named},
    {7, "Checking for phantom file enclosures", "phantom_files", check_phantoms, enclosures_named},
    {0, nullptr, "user_log", find_user_log, waiting_chains_wanted},
    {kNextNumber, "Checking userlog waiting chains", "waiting", fixup_wflinks, user_log_open},
};
const int kPassCount = sizeof kPasses / sizeof kPasses[0];

}  // namespace keldoran
