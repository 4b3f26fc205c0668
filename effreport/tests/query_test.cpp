#include "query.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace effreport {
namespace {

// Whether a line follows the titles, however the bytes come.
TEST(ListingStart, SeesALineAfterTheTitlesInAnyPieces) {
  const struct {
    std::vector<std::string> pieces;
    bool listed;
  } cases[] = {
      {{}, false},
      {{"JobID|User\n"}, false},
      {{"JobID|Us", "er"}, false},
      {{"JobID|User\n1|root\n"}, true},
      {{"JobID|User", "\n", "1"}, true},
      {{"JobID|User\n", "", "1|root\n"}, true},
      // A first line cut short is no listing (the report refuses it).
      {{"JobID|User"}, false},
  };
  for (const auto& c : cases) {
    ListingStart start;
    for (const std::string& piece : c.pieces) start.Take(piece);
    EXPECT_EQ(start.Listed(), c.listed) << testing::PrintToString(c.pieces);
  }
}

TEST(SacctFailure, EachEndHasItsMessage) {
  Query by_job;
  by_job.asked = true;
  by_job.jobs = "12,13";
  Query window;
  window.asked = true;
  window.timeout = 30;
  const auto exited = [](int status, std::string errors = "") {
    jobtools::ProgramEnd end;
    end.status = status;
    end.errors = std::move(errors);
    return end;
  };
  jobtools::ProgramEnd not_found;
  not_found.error = ENOENT;
  not_found.not_found = true;
  jobtools::ProgramEnd no_process;
  no_process.error = EAGAIN;
  jobtools::ProgramEnd timed_out;
  timed_out.timed_out = true;
  timed_out.signal = SIGTERM;
  jobtools::ProgramEnd killed;
  killed.signal = SIGKILL;
  killed.errors = "sacct: error: half said";
  jobtools::ProgramEnd interrupted;
  interrupted.stop_signal = SIGINT;
  // Ended only because the report stopped reading: the report said why.
  jobtools::ProgramEnd unread;
  unread.left_unread = true;
  unread.signal = SIGPIPE;
  jobtools::ProgramEnd cut = exited(1, std::string(64, 'x'));
  cut.errors_cut = true;
  const struct {
    const char* label;
    const Query& query;
    jobtools::ProgramEnd end;
    bool listed;
    std::string message;
  } cases[] = {
      {"listed", window, exited(0), true, ""},
      {"none listed, no job asked", window, exited(0), false, ""},
      {"a warning beside a listing", window, exited(0, "sacct: warning: x\n"), true, ""},
      {"database down", window,
       exited(1,
              "sacct: error: slurm_persist_conn_open_without_init: failed to open persistent connection to "
              "host:localhost:6819: Connection refused\n"
              "sacct: error: Problem talking to the database: Connection refused\n"),
       false,
       "sacct failed with status 1: sacct: error: slurm_persist_conn_open_without_init: failed to open "
       "persistent connection to host:localhost:6819: Connection refused; sacct: error: Problem talking to "
       "the database: Connection refused\n"},
      {"invalid time, control bytes", window, exited(1, "Invalid time specification (pos=0): a\x1b[31m\n\n"),
       false, "sacct failed with status 1: Invalid time specification (pos=0): a\\x1b[31m\n"},
      {"silent failure", window, exited(1), true, "sacct failed with status 1\n"},
      {"errors cut", window, cut, false, "sacct failed with status 1: " + std::string(64, 'x') + " ...\n"},
      {"unknown jobs", by_job, exited(0), false, "sacct lists no job of --job=12,13\n"},
      {"known jobs", by_job, exited(0), true, ""},
      {"not found", window, not_found, false,
       "Can't run sacct: No such file or directory (no sacct on PATH: is SLURM's client installed?)\n"},
      {"no process", window, no_process, false, "Can't run sacct: Resource temporarily unavailable\n"},
      {"timed out", window, timed_out, true,
       "sacct did not finish within 30 s (--timeout=SECONDS gives it longer)\n"},
      {"killed", window, killed, true, "sacct was ended by SIGKILL: sacct: error: half said\n"},
      {"interrupted", window, interrupted, true, "sacct was stopped by SIGINT\n"},
      {"left unread", by_job, unread, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SacctFailure(c.query, c.end, c.listed), c.message) << c.label;
}

// sacct's words beside a complete listing, passed on line by line as a
// message quotes them: controls as \xHH, a last line without its line feed
// ended, and a word that more was said than kept.
TEST(SacctWarnings, EachLineQuotedAndACutSaid) {
  const struct {
    std::string errors;
    bool cut;
    std::string said;
  } cases[] = {
      {"", false, ""},
      {"sacct: warning: a\n", false, "sacct: warning: a\n"},
      {"one\n\x1b[2Jtwo\tthree", false, "one\n\\x1b[2Jtwo three\n"},
      {"sacct: warning: a\nsacct: warn", true, "sacct: warning: a\nsacct: warn\n...\n"},
  };
  for (const auto& c : cases) {
    jobtools::ProgramEnd end;
    end.status = 0;
    end.errors = c.errors;
    end.errors_cut = c.cut;
    EXPECT_EQ(SacctWarnings(end), c.said) << c.errors;
  }
}

}  // namespace
}  // namespace effreport
