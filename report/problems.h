// Every line the checker prints, and those of keldoran-undo, in one table:
// a stable code name, what kind of line it is, how it moves the counters,
// and its printf format exactly as the report shows it.
//
// The passes print through the code (report/say.h), never through a format
// of their own; the JSON log (report/findings_log.h) takes the same entries,
// with their named values.
//
// Columns of each row:
//   code     the stable name, as the log carries it
//   kind     heading, finding, action, failure, advice, trace, fragment,
//            separator, counter, dump or tool (see Kind)
//   count    how printing the entry moves the counters (see Count)
//   advice   the advice a repair brings to the summary (actions)
//   what     a finding: the header field it is about, or "";
//            an action: the kind of repair
//   failed   an action: the entry printed when fix mode could not write it
//   names    the entry's values, space-separated: the format's conversions
//            take the first ones in order, the rest go to the log only
//   format   the line as printed; an action's report-mode ("would") text
//   done     an action's fix-mode ("has been") text
//
// Some lines are built from pieces: a fragment is finished by a later print
// (the waiting-chain heading, finished by an empty line or a failure), a
// counter is the start of the line a later print overwrites ("User # %ld\r"),
// a separator is an empty line between blocks. The header dump is rendered by
// its own code (report/header_dump.cc), for speed.
#pragma once

#include <cstdint>

#include "keldoran/version.h"

namespace keldoran {

enum class Kind : uint8_t {
  heading,
  finding,
  action,
  failure,
  advice,
  trace,
  fragment,
  separator,
  counter,
  dump,
  tool,  // a line of keldoran-undo, which keeps no log
};

enum class Count : uint8_t {
  none,
  // An action: report mode subtracts 1 from fixed, fix mode adds 1 once
  // the write is made; a write that failed counts in unwritten instead.
  repair,
  // A repair counted under one text in both modes: fix mode +1, report
  // mode -1, whatever the outcome.
  either,
  // Fix mode +1: a line printed only in fix mode, for a repair made or one
  // counted though nothing could be written.
  one,
  // A repair that fix mode could not write.
  unwritten,
  // A part of the base not read: the check is not complete.
  incomplete,
  // A check not made for a file or directory missing or not opened (the
  // user log): not complete only for a run that found nothing else.
  unchecked,
};

enum Advice : uint8_t {
  kAdviseNone = 0,
  kAdviseSqueeze = 1,  // messages marked deleted
  kAdviseTopics = 2,   // a topic directory had no room
  kAdviseAgain = 4,    // another run is needed
};

// clang-format off
#define KELDORAN_PROBLEMS(X) \
  /* code, kind, count, advice, what, failed, names, format, done */ \
  X(nothing, separator, none, kAdviseNone, "", nothing, "", "", nullptr) \
  X(newline, separator, none, kAdviseNone, "", nothing, "", "\n", nullptr) \
  \
  /* The driver: banner, command line, finding and sizing the files. */ \
  X(banner, heading, none, kAdviseNone, "", nothing, "", \
    "KELDORAN Version " KELDORAN_VERSION "\nNOXA 2.2 Message Base Validation Program\n\n", nullptr) \
  X(option_unknown, failure, none, kAdviseNone, "", nothing, "argument", "Unknown option: %s\n", nullptr) \
  X(option_no_file, failure, none, kAdviseNone, "", nothing, "argument", \
    "Option %s needs a file name\n", nullptr) \
  X(run_terminated, failure, none, kAdviseNone, "", nothing, "", "Program execution terminated\n", nullptr) \
  X(own_file_of_base, failure, none, kAdviseNone, "", nothing, "argument file", \
    "%s names %s, a file of the message base - aborting\n", nullptr) \
  X(log_unopenable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't open log %s: %s - aborting\n", nullptr) \
  /* On standard error, the line after the report's own. */ \
  X(open_reason, failure, none, kAdviseNone, "", nothing, "file reason", "%s: %s\n", nullptr) \
  X(log_unwritten, failure, none, kAdviseNone, "", nothing, "file", \
    "Could not write all of the log %s\n", nullptr) \
  X(base_not_found, failure, none, kAdviseNone, "", nothing, "file", "Can't find %s - aborting\n", nullptr) \
  X(base_unopenable, failure, none, kAdviseNone, "", nothing, "file", "Can't open %s - aborting\n", nullptr) \
  X(journal_left, failure, none, kAdviseNone, "", nothing, "", \
    "An interrupted repair left KELDORAN.JNL - run KELDORAN fixup to finish it - aborting\n", nullptr) \
  X(journal_unwritable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't write %s: %s - aborting\n", nullptr) \
  /* A journal left by an interrupted fix run, found by the next one. */ \
  X(journal_removed, advice, none, kAdviseNone, "", nothing, "file", \
    "Removed %s - the interrupted repair had not begun to write\n", nullptr) \
  X(journal_rolled_back, advice, none, kAdviseNone, "", nothing, "", \
    "Rolled back an interrupted repair of MSGHDR.BBS\n", nullptr) \
  X(journal_finished, advice, none, kAdviseNone, "", nothing, "", \
    "Finished an interrupted repair of MSGHDR.BBS\n", nullptr) \
  X(journal_unreadable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't read %s: %s - aborting\n", nullptr) \
  X(journal_damaged, failure, none, kAdviseNone, "", nothing, "file", \
    "%s is damaged - it was not applied - aborting\n", nullptr) \
  X(journal_undo_file, failure, none, kAdviseNone, "", nothing, "file", \
    "%s is an undo file - it was not applied - aborting\n", nullptr) \
  X(journal_mismatch, failure, none, kAdviseNone, "", nothing, "file other", \
    "%s does not match %s - it was not applied - aborting\n", nullptr) \
  X(journal_rollback_failed, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not roll back the interrupted repair: %s: %s - aborting\n", nullptr) \
  X(journal_finish_failed, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not finish the interrupted repair: %s: %s - aborting\n", nullptr) \
  X(journal_unremovable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not remove %s: %s - aborting\n", nullptr) \
  X(journal_changed, failure, none, kAdviseNone, "", nothing, "file other", \
    "%s does not match %s, changed since the interrupted repair - it was not applied - aborting\n", nullptr) \
  X(journal_unsynced, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not sync the directory of %s: %s - aborting\n", nullptr) \
  X(journal_new_removed, advice, none, kAdviseNone, "", nothing, "file", \
    "Removed %s - the interrupted repair had not finished its journal nor begun to write\n", nullptr) \
  /* After a journal refused: what the sysop can do. */ \
  X(journal_half_repaired, advice, none, kAdviseNone, "", nothing, "", \
    "The base in this directory is as the interrupted repair left it, perhaps half repaired: restore it from its copy, or set the journal aside with KELDORAN fixup setaside and check the base as it is\n", nullptr) \
  X(orphan_kept, failure, none, kAdviseNone, "", nothing, "file", \
    "%s was changed by another program during the run - it was not deleted\n", nullptr) \
  X(journal_set_aside, advice, none, kAdviseNone, "", nothing, "file other", \
    "Set %s aside as %s - it was not applied; the base is checked as it is\n", nullptr) \
  /* A committed journal whose files could not all be deleted or moved. */ \
  X(journal_files_unfinished, advice, none, kAdviseNone, "", nothing, "", \
    "Every repair of the interrupted run is written; only the file above was not deleted or moved: put it right and run KELDORAN fixup again, or set the journal aside with KELDORAN fixup setaside\n", nullptr) \
  X(journal_set_aside_written, advice, none, kAdviseNone, "", nothing, "file other", \
    "Set %s aside as %s - its repairs were written, its files not all deleted or moved; the base is checked as it is\n", nullptr) \
  X(journal_set_aside_failed, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not set %s aside: %s - aborting\n", nullptr) \
  X(base_in_use, failure, none, kAdviseNone, "", nothing, "file", \
    "%s is in use by another run of KELDORAN - aborting\n", nullptr) \
  /* On standard error: a report run goes on without the lock. */ \
  X(lock_unavailable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't lock %s: %s - checking without a lock\n", nullptr) \
  X(base_unlockable, failure, none, kAdviseNone, "", nothing, "file", "Can't lock %s - aborting\n", nullptr) \
  X(length_unknown, failure, none, kAdviseNone, "", nothing, "", "Can't seek to EOF - aborting\n", nullptr) \
  X(too_many_records, failure, none, kAdviseNone, "", nothing, "", \
    "Too many records in MSGHDR.BBS - aborting\n", nullptr) \
  X(no_memory, failure, none, kAdviseNone, "", nothing, "table", "Not enough memory for %s - aborting\n", nullptr) \
  /* Any other allocation that failed, wherever it was: the run ends as for */ \
  /* a table, having written nothing. */ \
  X(out_of_memory, failure, none, kAdviseNone, "", nothing, "", "Not enough memory - aborting\n", nullptr) \
  \
  /* The heading of each pass, printed by the pass table (keldoran/passes.cc, */ \
  /* which holds the titles): the banner ends in a blank line, every later */ \
  /* heading follows one ("gap"). */ \
  X(pass_heading, heading, none, kAdviseNone, "", nothing, "gap number title", "%sPass %d... %s\n", nullptr) \
  \
  /* Pass 1: the physical scan. */ \
  X(header_past_length, failure, incomplete, kAdviseNone, "", nothing, "record", \
    "MSGHDR.BBS reads on past its length - physical message number %u and after not checked\n", nullptr) \
  X(eof_invalid, finding, none, kAdviseNone, "number", nothing, "record", \
    "At physical message number %u there is an invalid EOF\n", nullptr) \
  X(number_invalid, finding, none, kAdviseNone, "number", nothing, "record value", \
    "At physical message number %u message number %u is invalid\n", nullptr) \
  X(board_invalid, finding, none, kAdviseNone, "board", nothing, "value message record", \
    "Invalid message board %d in message %u\n", nullptr) \
  X(tdir_false, finding, none, kAdviseNone, "topic", nothing, "message record", \
    "Message number %u is marked as tdir, but isn't one\n", nullptr) \
  X(header_invalid, finding, none, kAdviseNone, "", nothing, "message value record", \
    "Message %u has an invalid header - error %u\n", nullptr) \
  X(header_dump, dump, none, kAdviseNone, "", nothing, "record", "\nHeader is as follows:\n\n", nullptr) \
  X(record_deleted, action, repair, kAdviseSqueeze, "mark_deleted", header_unwritten_gap, "record message", \
    "   ==> Physical message number %u (real=%u) would be marked for deletion\n\n", \
    "   ==> Physical message number %u (real=%u) marked for deletion\n\n") \
  X(header_unwritten, failure, unwritten, kAdviseNone, "", nothing, "record reason", \
    "   ==> Could not write physical message number %u: %s\n", nullptr) \
  X(tdir_unwritten, failure, unwritten, kAdviseNone, "", nothing, "record reason", \
    "   ==> Could not write topic directory of physical message number %u: %s\n", nullptr) \
  X(header_unwritten_gap, failure, unwritten, kAdviseNone, "", nothing, "record reason", \
    "   ==> Could not write physical message number %u: %s\n\n", nullptr) \
  \
  /* Pass 2: link gathering. */ \
  X(out_of_sequence, finding, none, kAdviseNone, "number", nothing, "message value record", \
    "Message %u out of sequence compared to %u\n", nullptr) \
  X(blink_invalid, finding, none, kAdviseNone, "blink", nothing, "message value record", \
    "Message %u has invalid blink of %u\n", nullptr) \
  X(tblink_invalid, finding, none, kAdviseNone, "tblink", nothing, "message value record", \
    "Message %u has invalid tblink of %u\n", nullptr) \
  X(flink_invalid, finding, none, kAdviseNone, "flink", nothing, "message value record", \
    "Message %u has invalid flink of %u\n", nullptr) \
  X(tflink_invalid, finding, none, kAdviseNone, "tflink", nothing, "message value record", \
    "Message %u has invalid tflink of %u\n", nullptr) \
  X(wflink_invalid, finding, none, kAdviseNone, "wflink", nothing, "message value record", \
    "Message %u has invalid wflink of %u\n", nullptr) \
  X(repnum_invalid, finding, none, kAdviseNone, "repnum", nothing, "message value record", \
    "Message %u has invalid repnum of %u\n", nullptr) \
  X(wflinks_cross, finding, none, kAdviseNone, "wflink", nothing, "message record", \
    "Message %u is where two wflinks cross\n", nullptr) \
  X(tdir_blink_unlisted_trace, trace, none, kAdviseNone, "tblink", nothing, "message value record", \
    "Message number %u is blink to tdir %u, but not found in tdir\n", nullptr) \
  X(tblink_taken, finding, none, kAdviseNone, "tblink", nothing, "message value record", \
    "Message number %u is already a topic blink for %u!\n", nullptr) \
  X(tblink_unanswered, finding, none, kAdviseNone, "tblink", nothing, "message record", \
    "Message number %u is not properly blink/flink\n", nullptr) \
  X(tflink_taken, finding, none, kAdviseNone, "tflink", nothing, "message value record", \
    "Message number %u is already a topic flink for %u!\n", nullptr) \
  X(tflink1_taken, finding, none, kAdviseNone, "tflink", nothing, "message value record", \
    "Message number %u is already a topic flink1 for %u!\n", nullptr) \
  \
  /* Zeroing one link of a header. */ \
  X(blink_zeroed, action, repair, kAdviseNone, "zero_link", header_unwritten, "message record", \
    "   ==> Blink for message %u would be zeroed\n", "   ==> Blink for message %u has been zeroed\n") \
  X(flink_zeroed, action, repair, kAdviseNone, "zero_link", header_unwritten, "message record", \
    "   ==> Flink for message %u would be zeroed\n", "   ==> Flink for message %u has been zeroed\n") \
  X(wflink_zeroed, action, repair, kAdviseNone, "zero_link", header_unwritten, "message record", \
    "   ==> WFlink for message %u would be zeroed\n", "   ==> WFlink for message %u has been zeroed\n") \
  X(repnum_zeroed, action, repair, kAdviseNone, "zero_link", header_unwritten, "message record", \
    "   ==> Reply link for message %u would be zeroed\n", \
    "   ==> Reply link for message %u has been zeroed\n") \
  X(topic_link_zeroed, action, repair, kAdviseNone, "zero_link", header_unwritten, "field message record", \
    "   ==> Topic %s for message %u would be zeroed\n", "   ==> Topic %s for message %u has been zeroed\n") \
  \
  /* Topic directory verification: each directory's entries. */ \
  X(tdir_unwritten_said, failure, none, kAdviseNone, "", nothing, "", "", nullptr) \
  X(topic_items_off_board, finding, none, kAdviseNone, "topic", nothing, "message record", \
    "Message %u has topic items in a non-topic board!\n", nullptr) \
  X(topic_zeroed, action, repair, kAdviseNone, "zero_topic", header_unwritten, "message record", \
    "   ==> Topic stuff for message %u would be zeroed\n", \
    "   ==> Topic stuff for message %u has been zeroed\n") \
  X(tdir_blink_unlisted, finding, none, kAdviseNone, "tblink", nothing, "message value record", \
    "Message number %u is blink to tdir %u, but not found in tdir\n", nullptr) \
  X(entry_not_first, finding, none, kAdviseNone, "entry", nothing, "message value", \
    "Starting topic message %u is not first in chain for tdir %u\n", nullptr) \
  X(walk_back_trace, trace, none, kAdviseNone, "", nothing, "message", "   it links back to %u\n", nullptr) \
  X(unlinked_chain_trace, trace, none, kAdviseNone, "", nothing, "", \
    "   *** in a chain that is not linked\n", nullptr) \
  X(linked_chain_trace, trace, none, kAdviseNone, "", nothing, "", \
    "   *** in a chain that is linked\n", nullptr) \
  X(stranded_trace, trace, none, kAdviseNone, "", nothing, "", \
    "   *** it seems to be stranded with no tdir\n", nullptr) \
  X(entry_left, action, either, kAdviseAgain, "leave_entry", nothing, "message value", \
    "   ==> Chain at %u would be listed from message %u, which can hold no topic: left for the next run\n\n", \
    nullptr) \
  X(entry_backed_up, action, repair, kAdviseNone, "back_up_entry", tdir_unwritten_said, \
    "message value record", \
    "   ==> Chain at %u would have been backed up to %u\n\n", \
    "   ==> Chain at %u has been backed up to %u\n\n") \
  X(entry_cleared, action, repair, kAdviseNone, "clear_entry", tdir_unwritten_said, "message record", \
    "   ==> Chain starting at %u would be cleared\n\n", "   ==> Chain starting at %u has been cleared\n\n") \
  X(tdir_unreadable_again, failure, incomplete, kAdviseNone, "", nothing, "record", \
    "Topic directory at physical message number %u could not be read again\n" \
    "   ==> Its entries have not been checked\n\n", nullptr) \
  X(entry_out_of_range, finding, none, kAdviseNone, "entry", nothing, "message record", \
    "Starting topic message %u is out of range\n", nullptr) \
  X(entry_off_board, finding, none, kAdviseNone, "entry", nothing, "message record", \
    "Starting topic message %u is in a board without a topic directory\n", nullptr) \
  \
  /* The topic walks and links, for every topic step. */ \
  X(mark_trace, trace, none, kAdviseNone, "", nothing, "message", "Marking %u in chain\n", nullptr) \
  X(tblink_set_trace, trace, none, kAdviseNone, "", nothing, "message value", \
    "fixing tblink for message %u to %u\n", nullptr) \
  X(tflink_set_trace, trace, none, kAdviseNone, "", nothing, "message value", \
    "fixing tflink for message %u to %u\n", nullptr) \
  /* A topic link set has no line of its own (but the trace of debug). */ \
  X(tblink_set, action, repair, kAdviseNone, "set_link", header_unwritten, "message value record", "", "") \
  X(tflink_set, action, repair, kAdviseNone, "set_link", header_unwritten, "message value record", "", "") \
  X(topic_loop, finding, none, kAdviseNone, "topic", nothing, "message value", \
    "Topic chain loops back from message %u to message %u\n", nullptr) \
  X(loop_left, action, either, kAdviseTopics, "leave_loop", nothing, "", \
    "   ==> Loop left in place - topic links must be untangled by hand\n\n", nullptr) \
  X(chain_recovered, action, either, kAdviseNone, "enter_chain", nothing, "name message record", \
    "   ==> Chain '%-25.25s' in tdir %u would be recovered\n\n", nullptr) \
  X(chain_attempt, action, none, kAdviseNone, "enter_chain", nothing, "name message record", \
    "   Attempting to create '%-25.25s' in tdir %u\n", nullptr) \
  X(chain_tdir_unreadable, failure, incomplete, kAdviseNone, "", nothing, "record", \
    "   ==> Could not read topic directory of physical message number %u\n\n", nullptr) \
  X(chain_no_room, failure, one, kAdviseNone, "", nothing, "", "   ==> No room to recover chain!\n\n", nullptr) \
  X(recovered_no_room, failure, one, kAdviseTopics | kAdviseAgain, "", nothing, "", \
    "   ==> No room to recover chain!\n\n", nullptr) \
  X(chain_added, action, one, kAdviseNone, "enter_chain", nothing, "", \
    "   ==> Chain successfully added to tdir\n\n", nullptr) \
  \
  /* Pass 3: topic chains. */ \
  X(chain_unanswered, finding, none, kAdviseNone, "tflink", nothing, "message record", \
    "Message number %u is not properly blink/flink\n", nullptr) \
  X(stranded_found, finding, none, kAdviseNone, "", nothing, "value message record", \
    "Found stranded thread in board %d at message %u\n", nullptr) \
  X(chains_joined, action, repair, kAdviseNone, "join_chains", chains_not_joined, "message value record", \
    "   ==> Would connect to previous stranded chain ending at %u\n\n", \
    "   ==> Connected to previous stranded chain ending at %u\n\n") \
  X(chains_not_joined, failure, none, kAdviseNone, "", nothing, "", "\n", nullptr) \
  X(join_deferred, action, one, kAdviseAgain, "join_chains", nothing, "message value record", \
    "   ==> Could not recover - need to run KELDORAN again\n\n", nullptr) \
  \
  /* Passes 4 and 5: reply links. */ \
  X(reply_scan_unreadable, failure, incomplete, kAdviseNone, "", nothing, "record reason", \
    "Could not read physical message number %u: %s - reply links not checked further\n", nullptr) \
  X(blink_taken, finding, none, kAdviseNone, "blink", nothing, "message value record", \
    "Message number %u is already a blink for %u!\n", nullptr) \
  X(blink_unanswered, finding, none, kAdviseNone, "blink", nothing, "message record", \
    "Message number %u is not properly blink/flink\n", nullptr) \
  X(flink_taken, finding, none, kAdviseNone, "flink", nothing, "message value record", \
    "Message number %u is already a flink for %u!\n", nullptr) \
  X(flink_unanswered, finding, none, kAdviseNone, "flink", nothing, "message record", \
    "Message number %u is not properly blink/flink\n", nullptr) \
  \
  /* Passes 6 and 7: enclosure files. */ \
  X(enclosure_dir_unreadable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't read enclosure directory %s: %s\n", nullptr) \
  X(file_orphaned, finding, none, kAdviseNone, "", nothing, "message file", \
    "File for message %u is not supposed to be there.\n", nullptr) \
  X(file_deleted, action, repair, kAdviseNone, "delete_file", file_not_deleted, "message file", \
    "   ==> File would be deleted\n\n", "   ==> File has been deleted\n\n") \
  X(file_not_deleted, failure, unwritten, kAdviseNone, "", nothing, "reason message file", \
    "   ==> File could not be deleted: %s\n\n", nullptr) \
  X(enclosure_bits_unchecked, failure, none, kAdviseNone, "", nothing, "", \
    "Enclosure directory could not be read - enclosure bits not checked\n", nullptr) \
  X(file_missing, finding, none, kAdviseNone, "status", nothing, "message record", \
    "Message %u has file enclosed, but no file present.\n", nullptr) \
  X(enclosure_bit_cleared, action, repair, kAdviseNone, "clear_bit", header_unwritten, "message record", \
    "   ==> File enclosure bit would be cleared.\n", "   ==> File enclosure bit has been cleared.\n") \
  \
  /* The waiting chains of the user log. */ \
  X(waiting_crossed_heading, fragment, none, kAdviseNone, "", nothing, "", \
    "\nCrossed waiting chains detected", nullptr) \
  X(waiting_asked_heading, fragment, none, kAdviseNone, "", nothing, "", \
    "\nChecking userlog waiting chains for integrity", nullptr) \
  X(userlog_not_found, failure, unchecked, kAdviseNone, "", nothing, "", \
    "Can't find USERLOG.BBS to fix crossed chains\n", nullptr) \
  X(userlog_unopenable, failure, unchecked, kAdviseNone, "", nothing, "file", \
    "Can't open %s to fix crossed chains\n", nullptr) \
  X(userlog_unreadable, failure, incomplete, kAdviseNone, "", nothing, "file reason", \
    "Could not read %s: %s\n", nullptr) \
  X(userlog_past_length, failure, incomplete, kAdviseNone, "", nothing, "user", \
    "USERLOG.BBS reads on past its length - user # %ld and after not checked\n", nullptr) \
  X(user_counter, counter, none, kAdviseNone, "", nothing, "user", "User # %ld\r", nullptr) \
  X(waiting_head_cleared, action, repair, kAdviseNone, "clear_head", waiting_head_not_cleared, "user", \
    "Invalid waiting chain for user %ld would be cleared\n", \
    "Invalid waiting chain for user %ld, has been cleared\n") \
  X(waiting_head_not_cleared, failure, unwritten, kAdviseNone, "", nothing, "user reason", \
    "Invalid waiting chain for user %ld could not be cleared: %s\n", nullptr) \
  X(waiting_head_set, action, repair, kAdviseNone, "set_head", waiting_head_not_set, "user message", \
    "   ==> Waiting chain for user %ld, would be set to %u\n\n", \
    "   ==> Waiting chain for user %ld, has been set to %u\n\n") \
  X(waiting_head_not_set, failure, unwritten, kAdviseNone, "", nothing, "user message reason", \
    "   ==> Waiting chain for user %ld could not be set to %u: %s\n\n", nullptr) \
  X(waiting_misfiled, finding, none, kAdviseNone, "wflink", nothing, "message user record", \
    "Message %u is in user %ld's waiting chain, but not to that user\n", nullptr) \
  X(waiting_patched_out, action, repair, kAdviseNone, "set_link", header_unwritten_gap, "record value", \
    "   ==> Message would be patched out of waiting chain\n\n", \
    "   ==> Message has been patched out of waiting chain\n\n") \
  X(waiting_link_cleared, action, repair, kAdviseNone, "zero_link", waiting_link_not_cleared, \
    "message value record", \
    "Invalid waiting flink from message %u to %u would be cleared\n", \
    "Invalid waiting flink from message %u to %u has been cleared\n") \
  X(waiting_link_not_cleared, failure, unwritten, kAdviseNone, "", nothing, "message value record reason", \
    "Invalid waiting flink from message %u to %u could not be cleared\n" \
    "   ==> Could not write physical message number %u: %s\n", nullptr) \
  X(waiting_loop, finding, none, kAdviseNone, "wflink", nothing, "user message value", \
    "Waiting chain for user %ld loops back from message %u to %u\n", nullptr) \
  X(waiting_unreadable, failure, none, kAdviseNone, "", nothing, "record reason", \
    "Could not read physical message number %u: %s\n", nullptr) \
  X(wflink_stray, finding, none, kAdviseNone, "wflink", nothing, "message record", \
    "Message %u has invalid WFlink\n", nullptr) \
  \
  /* The end of a run: what could not be written or read, and the summary. */ \
  X(file_unreadable, failure, incomplete, kAdviseNone, "", nothing, "file reason", \
    "Could not read %s: %s - the check is not complete\n", nullptr) \
  X(commit_unchanged, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not write the corrections - the message base is unchanged: %s: %s\n", nullptr) \
  X(commit_partly, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not write the corrections - the message base is partly written; KELDORAN.JNL kept - run KELDORAN fixup: %s: %s\n", nullptr) \
  X(commit_unfinished, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not finish the corrections; KELDORAN.JNL kept - run KELDORAN fixup: %s: %s\n", nullptr) \
  /* Another program wrote to a file of the base during the run. */ \
  X(commit_changed, failure, none, kAdviseNone, "", nothing, "file", \
    "%s was changed by another program during the run - no repair was written\n", nullptr) \
  X(report_changed, failure, none, kAdviseNone, "", nothing, "file", \
    "%s changed during the check - the report may not hold; run it again\n", nullptr) \
  /* The undo file of undo=FILE. */ \
  X(undo_uncreatable, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Can't create %s: %s - aborting\n", nullptr) \
  X(undo_nothing, advice, none, kAdviseNone, "", nothing, "file", \
    "No repair was made - %s holds nothing to undo\n", nullptr) \
  X(undo_unwritten, failure, none, kAdviseNone, "", nothing, "file reason", \
    "Could not write the undo file %s: %s\n", nullptr) \
  /* A run stopped by SIGINT or SIGTERM, after what it printed so far. */ \
  X(interrupted_fix, failure, none, kAdviseNone, "", nothing, "", \
    "\nInterrupted - no repair was written\n", nullptr) \
  X(interrupted_report, failure, none, kAdviseNone, "", nothing, "", "\nInterrupted\n", nullptr) \
  X(summary_attempted, advice, none, kAdviseNone, "", nothing, "fixed", \
    "\nAttempted to correct %d errors\n", nullptr) \
  X(summary_would_have, advice, none, kAdviseNone, "", nothing, "fixed", \
    "\nWould have corrected %d errors\n", nullptr) \
  X(summary_clean, advice, none, kAdviseNone, "", nothing, "", \
    "\nNo errors detected in message base\n", nullptr) \
  X(advice_squeeze_should, advice, none, kAdviseNone, "", nothing, "", \
    "ZORPA Squeeze option should be run before using message base!\n", nullptr) \
  X(advice_squeeze_needs, advice, none, kAdviseNone, "", nothing, "", \
    "ZORPA Squeeze option needs to be run before using message base!\n", nullptr) \
  X(advice_topics_would, advice, none, kAdviseNone, "", nothing, "", \
    "Would need to move topic messages and delete topics to do more recovery\n", nullptr) \
  X(advice_topics_need, advice, none, kAdviseNone, "", nothing, "", \
    "Need to move topic messages and delete topics to do more recovery\n", nullptr) \
  X(advice_again_would, advice, none, kAdviseNone, "", nothing, "", \
    "Would need to run KELDORAN again after all previous steps have been completed\n", nullptr) \
  X(advice_again_need, advice, none, kAdviseNone, "", nothing, "", \
    "Need to run KELDORAN again after all previous steps have been completed\n", nullptr) \
  X(summary_incomplete, advice, none, kAdviseNone, "", nothing, "", \
    "\nCould not read all of the message base - the check is not complete!\n", nullptr) \
  X(summary_unwritten, advice, none, kAdviseNone, "", nothing, "unwritten", \
    "\nCould not write %d corrections - message base is not fully corrected!\n", nullptr) \
  /* keldoran-undo, taking a fix run back from its undo file: lines of the */ \
  /* tool, never in the log. It prints journal_left and base_in_use too. */ \
  X(undo_version, tool, none, kAdviseNone, "", nothing, "", \
    "keldoran-undo, KELDORAN Version " KELDORAN_VERSION "\n", nullptr) \
  X(undo_usage, tool, none, kAdviseNone, "", nothing, "fault", \
    "keldoran-undo: %s (keldoran-undo --help tells the usage)\n", nullptr) \
  X(undo_unreadable, tool, none, kAdviseNone, "", nothing, "file reason", \
    "Can't read %s: %s - nothing changed\n", nullptr) \
  X(undo_not_whole, tool, none, kAdviseNone, "", nothing, "file", \
    "%s is not a whole undo file - nothing changed\n", nullptr) \
  X(undo_holds_nothing, tool, none, kAdviseNone, "", nothing, "file", \
    "%s holds nothing to undo\n", nullptr) \
  X(undo_unopenable, tool, none, kAdviseNone, "", nothing, "file reason", \
    "Can't open %s: %s - nothing changed\n", nullptr) \
  X(undo_no_base, tool, none, kAdviseNone, "", nothing, "file", \
    "Can't find %s - nothing changed\n", nullptr) \
  X(undo_changed_since, tool, none, kAdviseNone, "", nothing, "file", \
    "%s is not as the run left it - nothing changed\n", nullptr) \
  X(undo_kept_missing, tool, none, kAdviseNone, "", nothing, "file", \
    "%s is missing - nothing changed\n", nullptr) \
  X(undo_name_taken, tool, none, kAdviseNone, "", nothing, "file", \
    "%s is there again - nothing changed\n", nullptr) \
  X(undo_would_write_back, tool, none, kAdviseNone, "", nothing, "ranges file", \
    "Would write back %u changed ranges of %s\n", nullptr) \
  X(undo_would_put_back, tool, none, kAdviseNone, "", nothing, "file", \
    "Would put back %s\n", nullptr) \
  X(undo_done, tool, none, kAdviseNone, "", nothing, "file ranges moved", \
    "Undid the repair kept in %s: %u changed ranges written back, %u files put back\n", nullptr) \
  X(undo_unchanged, tool, none, kAdviseNone, "", nothing, "file reason", \
    "Could not undo - the message base is unchanged: %s: %s\n", nullptr) \
  X(undo_journal_kept, tool, none, kAdviseNone, "", nothing, "file reason", \
    "Could not undo - KELDORAN.JNL kept - run KELDORAN fixup: %s: %s\n", nullptr)
// clang-format on

enum class Code : uint16_t {
#define KELDORAN_CODE(code, ...) code,
  KELDORAN_PROBLEMS(KELDORAN_CODE)
#undef KELDORAN_CODE
};

struct Problem {
  const char* code;
  Kind kind;
  Count count;
  uint8_t advice;
  const char* what;
  Code failed;
  const char* names;
  const char* format;
  const char* done;
};

extern const Problem kProblems[];
extern const int kProblemCount;

inline const Problem& problem(Code c) { return kProblems[static_cast<int>(c)]; }

const char* kind_name(Kind k);

}  // namespace keldoran
