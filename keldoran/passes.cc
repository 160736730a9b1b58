#include "keldoran/passes.h"

#include "enclosure/check_enclosed.h"
#include "reply/check_blink_flink.h"
#include "run/pass1.h"
#include "run/pass2.h"
#include "topic/check_chains.h"
#include "topic/check_tdirs.h"
#include "waiting/fixup_wflinks.h"

namespace keldoran {

namespace {
bool enclosures_named(const Run& r) { return !r.enclosed_dir.empty(); }
bool waiting_chains_wanted(const Run& r) { return r.crossed_wflink != 0; }
}  // namespace

const PassEntry kPasses[] = {
    {"pass 1: physical scan", pass1, nullptr},
    {"pass 2: link gathering", pass2, nullptr},
    {"topic directory verification", check_tdirs, nullptr},
    {"pass 3: topic chains", check_chains, nullptr},
    {"passes 4 and 5: reply links", check_blink_flink, nullptr},
    {"passes 6 and 7: file enclosures", check_enclosed, enclosures_named},
    {"waiting chains", fixup_wflinks, waiting_chains_wanted},
};
const int kPassCount = sizeof kPasses / sizeof kPasses[0];

}  // namespace keldoran
