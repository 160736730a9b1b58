#include "keldoran/summary.h"

#include "keldoran/driver.h"
#include "report/say.h"

namespace keldoran {

Verdict decide_verdict(const Run& r) {
  Verdict v;
  v.unwritten = r.unwritten;
  if (r.fixed != 0) {
    v.line = r.fixed > 0 ? Verdict::Line::kAttempted : Verdict::Line::kWouldHave;
    v.fixed = r.fixed > 0 ? r.fixed : -r.fixed;
    v.squeeze = r.need_zorpa != 0;
    v.topics = r.fixtopic != 0;
    v.again = r.keldoran != 0;
  } else if (r.unwritten == 0 && r.incomplete == 0 && r.unchecked == 0) {
    v.line = Verdict::Line::kClean;
    v.exit_code = kExitClean;
    return v;
  } else {
    v.line = Verdict::Line::kNoCount;
  }
  // A file or directory that could not be checked (the user log, the
  // enclosures) leaves the check incomplete only where nothing was found:
  // a run that found something does not end as a clean one would.
  v.complete = r.incomplete == 0 && (r.unchecked == 0 || r.fixed != 0);
  v.exit_code = r.unwritten > 0 || !v.complete ? kExitUnwritten : kExitRepairs;
  return v;
}

void say_verdict(Run& r, const Verdict& v) {
  const bool made = v.line == Verdict::Line::kAttempted;
  switch (v.line) {
    case Verdict::Line::kClean:
      say(r, Code::summary_clean);
      return;
    case Verdict::Line::kAttempted:
      say(r, Code::summary_attempted, {v.fixed});
      break;
    case Verdict::Line::kWouldHave:
      say(r, Code::summary_would_have, {v.fixed});
      break;
    case Verdict::Line::kNoCount:
      break;
  }
  if (v.squeeze) say(r, made ? Code::advice_squeeze_should : Code::advice_squeeze_needs);
  if (v.topics) say(r, made ? Code::advice_topics_would : Code::advice_topics_need);
  if (v.again) say(r, made ? Code::advice_again_would : Code::advice_again_need);
  if (!v.complete) say(r, Code::summary_incomplete);
  if (v.unwritten > 0) say(r, Code::summary_unwritten, {v.unwritten});
}

}  // namespace keldoran
