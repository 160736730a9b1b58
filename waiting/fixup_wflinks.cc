// The waiting-chain pass: every user's waiting chain in USERLOG.BBS.
//
// A user's chain starts at the head in the user record and goes on through
// the wflink of each message. Runs last, when Pass 2 found two wflinks
// naming one message or the option "userlog" asked for it; takes msgnums,
// find_msg and last_in_sys from the earlier passes and leaves nothing for
// later ones. Each walk takes out of the chain every message not addressed
// to that user (moving the head past it, or linking the message before it
// to the one after it), clears heads and links that name no message, and
// stops where the chain loops back on itself. At the end every message that
// was taken out of a chain and was never found in its addressee's own chain
// loses its wflink. The first user record also receives "SYSOP" mail.
#include "waiting/fixup_wflinks.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/ascii.h"
#include "model/marks.h"
#include "patch/patch.h"
#include "report/say.h"
#include "waiting/tochk.h"
#include "waiting/user_record.h"

namespace keldoran {

namespace {

struct UserLog {
  std::unique_ptr<File> file;
  std::string path;
};

// What the walks hand on to each other and to the closing loop. Bits per
// record, so the pass adds little to the working index: `home` marks a
// message found in the chain of its own addressee; `seen` the records of the
// walk under way.
struct Walks {
  explicit Walks(uint16_t records) : home(records) { seen.assign(records); }
  std::vector<bool> home;
  WalkMarks seen;

  void end_walk() { seen.next_walk(); }
};

bool read_header(Run& r, uint16_t n) {
  r.infile.seek(record_offset(n));
  ssize_t got = r.infile.read(r.msghdr, kHeaderSize);
  if (got >= 0 && got < kHeaderSize) errno = EIO;
  return got == kHeaderSize;
}

bool set_wflink(Run& r, uint16_t a, uint16_t v) { return write_link(r, a, H_WFLINK, v); }

// Writes the whole record back where it was read; only the head differs.
bool rewrite_user(UserLog& log, uint64_t off, const uint8_t* rec) {
  ssize_t w = log.file->write_at(rec, kUserSize, off);
  if (w >= 0 && w != kUserSize) errno = EIO;
  return w == kUserSize;
}

class UserWalk {
 public:
  UserWalk(Run& r, Walks& w, UserLog& log, uint8_t* rec, long user, uint64_t off)
      : r_(r), w_(w), log_(log), rec_(rec), user_(user), off_(off) {}

  // True when the walk found every message at home, followed only sound
  // links and left the head as it was: it changed nothing and said nothing.
  bool run() {
    uint16_t uflink = get16(rec_, U_FLINK);
    if (uflink == 0) return true;
    cuflink_ = uflink;
    uint16_t nextmsg = r_.idx.msgnums[uflink];
    if (nextmsg == 0) {
      clear_head();
      return false;
    }
    walk(nextmsg, uflink);
    if (cuflink_ != uflink) {
      set_head();
      return false;
    }
    return clean_;
  }

 private:
  void clear_head() {
    fix(r_, Code::waiting_head_cleared, {user_}, [&] {
      put16(rec_, U_FLINK, 0);
      return rewrite_user(log_, off_, rec_);
    });
  }

  void set_head() {
    fix(r_, Code::waiting_head_set, {user_, cuflink_}, [&] {
      put16(rec_, U_FLINK, cuflink_);
      return rewrite_user(log_, off_, rec_);
    });
  }

  // Links the message before a misfiled one to the message after it. A link
  // that names no message of the base is not carried over: the chain ends.
  void patch_out(uint16_t tmpmsg) {
    uint16_t v = r_.idx.msgnums[tmpmsg] != 0 ? tmpmsg : 0;
    fix(r_, Code::waiting_patched_out, {lastmsg_, v}, [&] { return set_wflink(r_, lastmsg_, v); });
  }

  // The current message's wflink names no message of the base.
  void clear_link(uint16_t p, uint16_t mnum, uint16_t realnum) {
    clean_ = false;
    fix(r_, Code::waiting_link_cleared, {mnum, realnum, p}, [&] { return set_wflink(r_, p, 0); });
  }

  // The link just followed leads back to a message of this walk. It is the
  // wflink of lastmsg (after a patch-out, the one it would now carry).
  void close_loop(uint16_t link) {
    clean_ = false;
    say(r_, Code::waiting_loop, {user_, lastnum_, link});
    if (head_moved_) {
      // Every message walked was someone else's: nothing is left.
      cuflink_ = 0;
      return;
    }
    break_wflink(r_, lastmsg_, lastnum_);
    say(r_, Code::newline);
  }

  void walk(uint16_t nextmsg, uint16_t link) {
    WorkingIndex& x = r_.idx;
    while (nextmsg != 0) {
      if (w_.seen.test(nextmsg)) {
        close_loop(link);
        return;
      }
      w_.seen.set(nextmsg);
      if (!read_header(r_, nextmsg)) {
        say(r_, Code::waiting_unreadable, {nextmsg, std::strerror(errno)});
        clean_ = false;
        return;
      }
      uint16_t mnum = r_.intel(H_MNUM);
      if (!tochk(r_, rec_, user_)) {
        clean_ = false;
        say(r_, Code::waiting_misfiled, {mnum, user_, nextmsg});
        if (!w_.home[nextmsg]) x.msg_flags[nextmsg] |= MF_BAD_WFLINK;
        if (lastmsg_ == 0 || nextmsg == x.msgnums[cuflink_]) {
          // At the head: the head moves past it.
          cuflink_ = r_.intel(H_WFLINK);
          head_moved_ = true;
        } else {
          uint16_t tmpmsg = r_.intel(H_WFLINK);
          patch_out(tmpmsg);
          nextmsg = x.msgnums[tmpmsg];
          link = tmpmsg;
          continue;
        }
      } else {
        x.msg_flags[nextmsg] &= static_cast<uint8_t>(~MF_BAD_WFLINK);
        w_.home[nextmsg] = true;
        head_moved_ = false;
      }
      lastmsg_ = nextmsg;
      lastnum_ = mnum;
      uint16_t realnum = r_.intel(H_WFLINK);
      if (realnum == 0) return;
      nextmsg = x.msgnums[realnum];
      link = realnum;
      if (nextmsg == 0) {
        clear_link(lastmsg_, mnum, realnum);
        // The head was moved onto this link: it must not name nothing.
        if (head_moved_) cuflink_ = 0;
        return;
      }
    }
  }

  Run& r_;
  Walks& w_;
  UserLog& log_;
  uint8_t* rec_;
  long user_;
  uint64_t off_;
  uint16_t cuflink_ = 0;
  uint16_t lastmsg_ = 0;  // physical number of the message that stays before
  uint16_t lastnum_ = 0;  // its message number as its header carries it
  bool head_moved_ = false;
  bool clean_ = true;
};

// What makes two walks alike: the user's name as the addressee test reads
// it (its first 50 bytes, letters in upper case), whether the user is the
// first (who also takes "SYSOP" mail), and the head.
std::string walk_key(const uint8_t* rec, long user) {
  std::string k;
  int n = 0;
  while (n < 50 && rec[n] != 0) {
    k += static_cast<char>(ascii_upper(rec[n++]));
  }
  k += n < 50 ? '\0' : '\1';  // a name of 50 bytes or more matches no one
  k += user == 0 ? '0' : '-';
  k += static_cast<char>(rec[U_FLINK]);
  k += static_cast<char>(rec[U_FLINK + 1]);
  return k;
}

// The closing loop: messages taken out of a chain and never found at home.
void break_bad_wflinks(Run& r) {
  WorkingIndex& x = r.idx;
  for (uint16_t i = 1; i < x.last_in_sys; ++i) {
    if (!(x.msg_flags[i] & MF_BAD_WFLINK)) continue;
    say(r, Code::wflink_stray, {r.find_msg(i), i});
    break_wflink(r, i, r.find_msg(i));
  }
}

}  // namespace

void find_user_log(Run& r) {
  say(r, r.crossed_wflink > 0 ? Code::waiting_crossed_heading : Code::waiting_asked_heading);
  // Without the user log the waiting chains go unchecked (and crossed ones
  // unmended): the check is not complete, and the summary must not say
  // that no errors were found (a run that found some says so as ever).
  if (r.userlog_path.empty()) {
    say(r, Code::userlog_not_found);
    return;
  }
  if (!r.userlog) {
    say(r, Code::userlog_unopenable, {r.userlog_path});
    std::fflush(r.out);
    say_reason(r.err, r.userlog_path, r.userlog_err);
  }
}

void fixup_wflinks(Run& r) {
  UserLog log;
  log.file = std::move(r.userlog);
  log.path = r.userlog_path;

  Walks walks(r.idx.nmsgs);
  uint8_t rec[kUserSize];
  long user = 0;
  std::unordered_set<std::string> clean_walks;
  // The records the file held when its length was taken, and no more: one
  // that reads on past it (written to during the run, a device, a link to
  // one) would otherwise keep the pass going for ever. A whole record read
  // there is reported, and the check is not complete.
  int64_t length = log.file->length();
  if (length < 0) say(r, Code::userlog_unreadable, {log.path, std::strerror(errno)});
  uint64_t end = length < 0 ? 0 : static_cast<uint64_t>(length) / kUserSize * kUserSize;
  for (uint64_t off = 0; length >= 0; off += kUserSize) {
    ssize_t got = log.file->read_at(rec, kUserSize, off);
    if (got < 0) {
      say(r, Code::userlog_unreadable, {log.path, std::strerror(errno)});  // not complete
      break;
    }
    if (got < kUserSize) break;
    if (off >= end) {
      say(r, Code::userlog_past_length, {user});
      break;
    }
    poll_stop();
    say(r, Code::user_counter, {user});
    // A walk that changed nothing and said nothing comes out the same for
    // every later user of the same name and head: a user log can hold many
    // of them, and each would walk the whole chain again.
    std::string key = walk_key(rec, user);
    if (!clean_walks.count(key)) {
      bool clean = UserWalk(r, walks, log, rec, user, off).run();
      walks.end_walk();
      if (clean && clean_walks.size() < 65536) clean_walks.insert(key);
    }
    ++user;
  }

  say(r, Code::newline);
  break_bad_wflinks(r);
  say(r, Code::newline);
  // The user log is synced by the commit, with the other files.
}

}  // namespace keldoran
