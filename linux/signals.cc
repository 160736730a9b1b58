#include "linux/signals.h"

#include <signal.h>

#include <initializer_list>

namespace keldoran {

volatile std::sig_atomic_t g_stop_signal = 0;

namespace {

extern "C" void note_stop(int sig) { g_stop_signal = sig; }

}  // namespace

void throw_interrupted() { throw Interrupted{}; }

StopOnSignals::StopOnSignals() {
  g_stop_signal = 0;
  struct sigaction sa {};
  sa.sa_handler = note_stop;
  sigemptyset(&sa.sa_mask);
  // Reads and writes in progress go on: the flag is looked at between
  // records, never in the middle of one.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &old_int_);
  ::sigaction(SIGTERM, &sa, &old_term_);
}

StopOnSignals::~StopOnSignals() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
}

HoldSignals::HoldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, s);
  ::sigprocmask(SIG_BLOCK, &set, &old_);
}

HoldSignals::~HoldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

void raise_stop_signal() {
  int sig = g_stop_signal;
  if (sig == 0) return;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace keldoran
