// Stopping cleanly on a signal.
//
// SIGINT and SIGTERM during the passes set a flag, which every pass polls
// at each record (Console::progress, and the waiting-chain pass per user):
// the run then stops there, writes nothing, and says so. During the commit
// the signals that would end the process are held, so a commit is never
// cut short by one; they take effect once the summary is out.
#pragma once

#include <csignal>

namespace keldoran {

// The signal that asked the run to stop; 0 when none did.
extern volatile std::sig_atomic_t g_stop_signal;

// Thrown at a record boundary once a stop was asked for.
struct Interrupted {};
[[noreturn]] void throw_interrupted();
inline void poll_stop() {
  if (g_stop_signal) [[unlikely]]
    throw_interrupted();
}

// While one lives, SIGINT and SIGTERM set g_stop_signal (cleared when it
// is made) instead of ending the process.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction old_int_, old_term_;
};

// While one lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE are held
// (blocked); they are delivered when it goes.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// Ends the process by the signal that stopped the run, as that signal would
// have ended it uncaught (so a shell loop or a service manager sees it);
// returns when there was none.
void raise_stop_signal();

}  // namespace keldoran
