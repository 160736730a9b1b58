// bench_runner PLAN ROUNDS: runs the variants of a plan side by side, one of
// each per round in turn, so the machine's noise falls on all of them alike,
// and prints for each: name, median and fastest wall time in milliseconds,
// and the median over the rounds of each run's peak resident memory in KiB
// (a run's peak moves by a hundred KiB or so from one run to the next, as
// the kernel maps shared library pages around the ones touched; the largest
// of many runs would report that noise rather than the program).
//
// The peak is the program's own high-water mark (VmHWM), read when it exits
// in a second, untimed run of each round under ptrace. The rusage of the
// child is no measure: its ru_maxrss also holds what the child had before
// the exec, a copy of this runner, which is more than a small program takes.
//
// A plan line: NAME|DIR|RESTORE|TTY|COMMAND ARGS...
//   DIR      the working directory of the command
//   RESTORE  a directory copied over DIR before every run (not timed), or -;
//            the copies are synced to disk first, so that the run's own
//            sync does not pay for the copy's writeback
//   TTY      1 to run with a pseudo-terminal as controlling terminal
// Standard output of the command goes to /dev/null in every case.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Variant {
  std::string name, dir, restore;
  bool tty = false;
  std::vector<std::string> argv;
  std::vector<double> ms;
  std::vector<long> rss_kib;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// Flushes the files directly in dir to disk.
void sync_files(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    int fd = open((dir + "/" + e->d_name).c_str(), O_RDONLY);
    if (fd < 0) continue;
    fsync(fd);
    close(fd);
  }
  closedir(d);
}

// The high-water mark of resident memory of a stopped process, in KiB.
long vm_hwm_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Waits for the child like waitpid, meanwhile draining its terminal (master,
// or -1 for none) so that it never blocks writing to it.
pid_t wait_draining(pid_t pid, int* st, int master) {
  if (master < 0) return waitpid(pid, st, 0);
  char buf[4096];
  for (;;) {
    while (read(master, buf, sizeof buf) > 0) {
    }
    pid_t w = waitpid(pid, st, WNOHANG);
    if (w != 0) return w;
    struct pollfd p {
      master, POLLIN, 0
    };
    poll(&p, 1, 5);
  }
}

// Follows a child that asked to be traced up to its exit, forwarding its
// signals, and returns its peak resident memory, read at the exit stop while
// its memory still exists. The child's exit status goes to *status.
long traced_peak(pid_t pid, int master, int* status) {
  long peak = -1;
  int st = 0;
  if (wait_draining(pid, &st, master) < 0 || !WIFSTOPPED(st)) {  // the stop at the exec
    *status = st;
    return -1;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (wait_draining(pid, &st, master) < 0) break;
    if (WIFEXITED(st) || WIFSIGNALED(st)) break;
    if (!WIFSTOPPED(st)) continue;
    int sig = WSTOPSIG(st);
    if (sig == SIGTRAP && (st >> 16) == PTRACE_EVENT_EXIT) {
      peak = vm_hwm_kib(pid);
      sig = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
  }
  *status = st;
  return peak;
}

// One run of the variant: timed, or (traced) measured for memory only.
void run_once(Variant& v, bool traced = false) {
  if (v.restore != "-") {
    std::string cmd = "cp -a '" + v.restore + "/.' '" + v.dir + "/'";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "restore failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    sync_files(v.dir);
  }
  auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t pid = v.tty ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    if (!v.tty) setsid();
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(v.dir.c_str()) != 0) _exit(127);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : v.argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  long peak = -1;
  if (traced) {
    if (master >= 0) fcntl(master, F_SETFL, O_NONBLOCK);
    peak = traced_peak(pid, master, &status);
  } else {
    if (master >= 0) {
      // Drain the terminal so the command never waits on it.
      char buf[4096];
      while (read(master, buf, sizeof buf) > 0) {
      }
    }
    waitpid(pid, &status, 0);
  }
  auto end = std::chrono::steady_clock::now();
  if (master >= 0) close(master);
  if (traced && WIFEXITED(status) && WEXITSTATUS(status) == 126) {
    std::fprintf(stderr,
                 "%s: this machine does not let the runner trace its children (ptrace), "
                 "so no program's own peak memory can be read\n",
                 v.name.c_str());
    std::exit(1);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127 || (traced && peak < 0)) {
    std::fprintf(stderr, "%s: command failed\n", v.name.c_str());
    std::exit(1);
  }
  if (traced)
    v.rss_kib.push_back(peak);
  else
    v.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_runner PLAN ROUNDS\n");
    return 2;
  }
  std::ifstream plan(argv[1]);
  int rounds = std::atoi(argv[2]);
  std::vector<Variant> vs;
  std::string line;
  while (std::getline(plan, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '|');
    if (f.size() != 5) {
      std::fprintf(stderr, "bad plan line: %s\n", line.c_str());
      return 2;
    }
    Variant v;
    v.name = f[0], v.dir = f[1], v.restore = f[2], v.tty = f[3] == "1";
    for (const std::string& a : split(f[4], ' '))
      if (!a.empty()) v.argv.push_back(a);
    vs.push_back(v);
  }
  for (Variant& v : vs) run_once(v);  // warm the page cache, not counted
  for (Variant& v : vs) v.ms.clear(), v.rss_kib.clear();
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < vs.size(); ++k) {
      run_once(vs[(k + r) % vs.size()]);
      run_once(vs[(k + r) % vs.size()], true);
    }
  for (Variant& v : vs) {
    std::sort(v.ms.begin(), v.ms.end());
    std::sort(v.rss_kib.begin(), v.rss_kib.end());
    std::printf("%s %.3f %.3f %ld\n", v.name.c_str(), v.ms[v.ms.size() / 2], v.ms[0],
                v.rss_kib[v.rss_kib.size() / 2]);
  }
  return 0;
}
