// Campaigns on the real binary, with the private print scheduler, of what runs beside QUARN on a
// live board: writers of every kind at random moments across runs (where leases are granted, and
// where only the writers' lock helps), two or three runs started together or a few milliseconds
// apart, and SIGTERM, SIGHUP and SIGKILL at random moments and in each of the run's windows,
// each followed by a normal run. After every run and at the end: every line that was written
// whole is in the archive once, whole, in its writer's order, or still pending; nothing was
// deleted that was not moved; every run that moved lines printed exactly those.
//
// QUARN_LIVE_SEED replays a campaign; QUARN_WRITER_RUNS, QUARN_OVERLAP_ROUNDS and
// QUARN_SIGNAL_TRIALS set their lengths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "support/held_run.h"
#include "support/live_board.h"
#include "support/prerequisite.h"

namespace quarn::live_board {
namespace {

constexpr unsigned kNobody = 65534;
#if defined(QUARN_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

std::uint32_t campaign_seed(const char* campaign) {
  const char* value = std::getenv("QUARN_LIVE_SEED");
  std::uint32_t seed = value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : 20261223;
  std::cout << campaign << ": seed " << seed << " (QUARN_LIVE_SEED=" << seed << " replays it)\n";
  return seed;
}

// One board, in the scratch directory, with an archive that holds its old line and an empty log.
class LiveBoardCampaign : public PrintingTest {
 public:
  void SetUp() override {
    PrintingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    board = board_in(scratch.dir(), scratch.root() + "/stdout");
    board.write("newuser.rep", kOldArchive);
    board.write("process.log", "");
  }

  Board board;
};

// After a run that ended: every line kept (expect_lines_kept), and no journal left behind.
// Answers the archive's lines.
std::vector<LineId> check_board(const Board& b, const std::vector<int>& written) {
  std::vector<LineId> archive = expect_lines_kept(b, written);
  EXPECT_FALSE(b.exists("newuser.rep.journal")) << "a journal outlived its run";
  return archive;
}

struct Phase {
  std::string what;
  std::vector<WriterSpec> writers;
};

// Runs at random moments while the phases' writers write; after the writers are done, runs
// until nothing is pending.
void writer_campaign(const Board& b, std::uint32_t seed, int runs, const std::vector<Phase>& phases,
                     std::vector<std::string>& jobs_expected) {
  std::mt19937 rng(seed);
  std::size_t moved_before = 0;
  int waited_total = 0;
  auto one_run = [&](const Writers& writers) {
    std::string log_before = b.read("process.log");
    int status = b.run();
    std::vector<int> written = writers.written_all();
    ASSERT_EQ(status, 0);
    std::vector<LineId> archive = check_board(b, written);
    std::string gained = b.read("process.log").substr(log_before.size());
    std::vector<LineId> moved(archive.begin() + static_cast<std::ptrdiff_t>(moved_before), archive.end());
    moved_before = archive.size();
    if (gained == b.dated(text::kRun)) {
      jobs_expected.push_back(testing::listing(b.date, moved));
    } else {
      ASSERT_EQ(gained, b.dated(text::kNothing));
      ASSERT_TRUE(moved.empty());
    }
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    Writers writers(b.dir);
    for (WriterSpec plan : phase.writers) {
      plan.seed = seed + static_cast<std::uint32_t>(plan.id);
      writers.start(plan);
    }
    int phase_runs = std::max(1, runs / static_cast<int>(phases.size()));
    for (int r = 0; r < phase_runs; ++r) {
      SCOPED_TRACE("run " + std::to_string(r));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
      one_run(writers);
      if (::testing::Test::HasFatalFailure()) return;
    }
    writers.wait();
    for (int r = 0; r < 4 && (b.exists("quarnu.rep") || b.exists("quarnu.rep.taken")); ++r) {
      one_run(writers);
      if (::testing::Test::HasFatalFailure()) return;
      ++waited_total;
    }
    EXPECT_FALSE(b.exists("quarnu.rep") || b.exists("quarnu.rep.taken"));
    // Every line of every writer, once.
    std::vector<LineId> archive = archive_lines(b);
    std::map<int, int> count;
    for (const LineId& id : archive) ++count[id.writer];
    for (const WriterSpec& plan : phase.writers) EXPECT_EQ(count[plan.id], plan.lines) << "writer " << plan.id;
  }
  std::cout << "  " << moved_before << " lines moved, " << jobs_expected.size() << " runs moved lines, " << waited_total
            << " runs after the writers were done\n";
}

void expect_jobs(const PrivatePrintQueue& queue, const std::vector<std::string>& expected) {
  std::vector<std::string> printed = queue.settled_jobs();
  ASSERT_EQ(printed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(printed[i], expected[i]) << "job " << i;
}

TEST_F(LiveBoardCampaign, WritersAtRandomMomentsAcrossRuns) {
  std::uint32_t seed = campaign_seed("writer campaign");
  int runs = setting("QUARN_WRITER_RUNS", 150);
  int lines = std::max(20, runs * 3);
  // Writers who write a line in pieces need every writer to lock (others' lines would land
  // between the pieces in the report itself); the others mix freely.
  const std::vector<Phase> phases = {
      {"whole lines, with and without the lock",
       {{.id = 0, .kind = WriterKind::per_line, .lines = lines, .pause_us = 3000},
        {.id = 1, .kind = WriterKind::keep_open, .lines = lines, .pause_us = 2000, .lines_per_open = 5},
        {.id = 2, .kind = WriterKind::per_line, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 3,
         .kind = WriterKind::keep_open,
         .locked = true,
         .lines = lines,
         .pause_us = 2000,
         .lines_per_open = 5}}},
      {"lines in two pieces, every writer locking",
       {{.id = 10, .kind = WriterKind::two_pieces, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 11, .kind = WriterKind::per_line, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 12,
         .kind = WriterKind::keep_open,
         .locked = true,
         .lines = lines,
         .pause_us = 2000,
         .lines_per_open = 4}}},
      {"a lone writer of lines in two pieces, without the lock",
       {{.id = 20, .kind = WriterKind::two_pieces, .lines = lines, .pause_us = 4000}}},
  };
  std::vector<std::string> jobs;
  writer_campaign(board, seed, runs, phases, jobs);
  if (HasFatalFailure()) return;
  expect_jobs(*queue, jobs);
}

TEST_F(LiveBoardCampaign, WritersWhoLockWhereNoLeaseIsGranted) {
  QUARN_REQUIRE(::geteuid() == 0, "root, to run QUARN as another user than the writers");
  std::uint32_t seed = campaign_seed("writer campaign without leases");
  // QUARN runs as nobody, the writers as root: the report is not QUARN's own, so no lease is
  // granted, and the writers' lock is what keeps their lines whole.
  board.user = kNobody;
  for (const char* name : {"", "/newuser.rep", "/process.log"}) ::chown((board.dir + name).c_str(), kNobody, kNobody);
  int runs = setting("QUARN_WRITER_RUNS", 150) / 2;
  int lines = std::max(20, runs * 3);
  const std::vector<Phase> phases = {
      {"every writer locking",
       {{.id = 30, .kind = WriterKind::two_pieces, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 31, .kind = WriterKind::per_line, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 32,
         .kind = WriterKind::keep_open,
         .locked = true,
         .lines = lines,
         .pause_us = 2000,
         .lines_per_open = 4}}},
  };
  std::vector<std::string> jobs;
  writer_campaign(board, seed, runs, phases, jobs);
  if (HasFatalFailure()) return;
  expect_jobs(*queue, jobs);
}

TEST_F(LiveBoardCampaign, TwoOrThreeRunsTogether) {
  std::uint32_t seed = campaign_seed("overlap campaign");
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int rounds = setting("QUARN_OVERLAP_ROUNDS", kSanitized ? 40 : 60);
  const int big = kSanitized ? 5000 : 20000;  // now and then a report that keeps a run busy
  int next = 0;                               // the next line of writer 40, the test itself writing the report
  auto append = [&](int n) {
    std::string bytes = writer_report(40, n, next);
    next += n;
    int fd = ::open(board.path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  std::vector<std::string> jobs;
  std::size_t moved_before = 0;
  int together = 0, more_than_one_moved = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    append(pick(4) == 0 ? 1 + pick(big) : 1 + pick(200));
    int k = 2 + pick(2);
    bool at_once = pick(3) == 0;
    together += at_once;
    std::string log_before = board.read("process.log");
    int jobs_before = queue->jobs_done();
    std::vector<pid_t> pids;
    // Now and then more lines arrive while the runs are on.
    std::thread more;
    if (pick(2) == 0) {
      int delay = pick(40000), n = 1 + pick(50);
      more = std::thread([&, delay, n] {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        append(n);
      });
    }
    for (int i = 0; i < k; ++i) {
      if (i > 0 && !at_once) std::this_thread::sleep_for(std::chrono::microseconds(pick(5000)));
      pids.push_back(testing::start_quarn(board.launch()));
    }
    for (pid_t pid : pids) EXPECT_EQ(testing::wait_quarn(pid), 0);
    if (more.joinable()) more.join();
    std::vector<int> written(64, 0);
    written[40] = next;
    std::vector<LineId> archive = check_board(board, written);
    // Whatever is still pending waits for the next round; nothing was written twice.
    std::vector<LineId> moved(archive.begin() + static_cast<std::ptrdiff_t>(moved_before), archive.end());
    moved_before = archive.size();
    // The log: one whole entry per run, one after the other.
    std::string gained = board.read("process.log").substr(log_before.size());
    int run_entries = 0, nothing_entries = 0;
    for (std::size_t at = 0; at < gained.size();) {
      if (gained.compare(at, board.dated(text::kRun).size(), board.dated(text::kRun)) == 0) {
        ++run_entries;
        at += board.dated(text::kRun).size();
      } else if (gained.compare(at, board.dated(text::kNothing).size(), board.dated(text::kNothing)) == 0) {
        ++nothing_entries;
        at += board.dated(text::kNothing).size();
      } else {
        ADD_FAILURE() << "not an entry of a whole run: " << gained.substr(at);
        break;
      }
    }
    EXPECT_EQ(run_entries + nothing_entries, k);
    EXPECT_GE(run_entries, 1);
    more_than_one_moved += run_entries > 1;
    // The runs came one after the other: their printouts list the lines moved, in that order.
    std::vector<std::string> printed = queue->settled_jobs();
    ASSERT_EQ(static_cast<int>(printed.size()), jobs_before + run_entries);
    std::string listed, expected;
    for (std::size_t j = static_cast<std::size_t>(jobs_before); j < printed.size(); ++j) {
      std::string heading = testing::listing(board.date, {});
      ASSERT_EQ(printed[j].substr(0, heading.size()), heading);
      listed += printed[j].substr(heading.size());
    }
    for (const LineId& id : moved) expected += testing::registrant_line(id.writer, id.seq) + "\r\n";
    EXPECT_EQ(listed, expected);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(board.run(), 0);
  std::vector<LineId> archive = check_board(board, {});
  EXPECT_EQ(static_cast<int>(archive.size()), next);
  std::cout << "overlap campaign: " << rounds << " rounds, " << together << " with the runs started together, "
            << more_than_one_moved << " in which more than one run moved lines\n";
}

// Where a kill, or a stop, finds the run, told from what the board holds afterwards.
std::string window_of(const Board& b, const std::string& report) {
  bool rep = b.exists("quarnu.rep"), taken = b.exists("quarnu.rep.taken"), journal = b.exists("newuser.rep.journal");
  std::size_t archive = b.read("newuser.rep").size();
  if (journal && taken) {
    bool printed = b.read("newuser.rep.journal").find("\r\nprinted ") != std::string::npos;
    return archive == kOldArchive.size()                   ? "journal made, archive untouched"
           : archive != kOldArchive.size() + report.size() ? "lines on their way to the archive"
           : printed                                       ? "listing whole, report not yet deleted"
                                                           : "archive whole, report not yet deleted";
  }
  if (taken) return "report taken, no journal yet";
  if (journal) return "report deleted, journal not yet";
  if (rep) return archive == kOldArchive.size() ? "before the report was taken" : "report given back";
  return "after the journal was deleted";
}

TEST_F(LiveBoardCampaign, SignalsAtRandomMomentsAndInEveryWindow) {
  std::uint32_t seed = campaign_seed("signal campaign");
  std::mt19937 rng(seed);
  int trials = setting("QUARN_SIGNAL_TRIALS", kSanitized ? 24 : 60);
  // Large enough (3 MB) that a run spends most of its time with its lines on their way.
  const int kLines = kSanitized ? 20000 : 60000;
  const std::string report = writer_report(50, kLines);
  auto fresh = [&] {
    board.write("newuser.rep", kOldArchive);
    board.write("quarnu.rep", report);
    for (const char* name : {"quarnu.rep.taken", "newuser.rep.journal"}) std::remove(board.path(name).c_str());
  };
  // How long a whole run takes here (the quickest of three), to spread the signals over it.
  std::chrono::microseconds whole = std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    fresh();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(board.run(), 0);
    whole = std::min(whole,
                     std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  int jobs = 3;

  // The narrow windows, each held open by strace, which stops the run as the call that opens
  // the window returns. The files' own calls are told apart by their paths.
  struct Window {
    std::string what;
    testing::Step step;
  };
  const std::string dir = std::filesystem::canonical(board.dir).string();
  const std::vector<Window> windows = {
      {"before the report was taken", {"fcntl", 1, dir + "/quarnu.rep.lock"}},
      {"report taken, no journal yet", {"renameat2"}},
      {"journal made, archive untouched", {"fsync", 1, dir + "/newuser.rep.journal"}},
      {"lines on their way to the archive", {"write", 2, dir + "/newuser.rep"}},
      {"archive whole, report not yet deleted", {"fsync", 1, dir + "/newuser.rep"}},
      {"listing whole, report not yet deleted", {"write", 2, dir + "/newuser.rep.journal"}},
      {"report deleted, journal not yet", {"unlinkat", 1}},
      {"after the journal was deleted", {"unlinkat", 2}},
  };
  const int signals[] = {SIGKILL, SIGTERM, SIGHUP};
  std::map<std::string, int> seen;
  int stopped = 0, finished = 0, killed = 0;
  int total = trials + static_cast<int>(windows.size() * std::size(signals));
  for (int trial = 0; trial < total; ++trial) {
    int sig = signals[trial % 3];
    bool targeted = trial >= trials;
    const Window* window = targeted ? &windows[static_cast<std::size_t>(trial - trials) / 3] : nullptr;
    SCOPED_TRACE("trial " + std::to_string(trial) + " signal " + std::to_string(sig) +
                 (window ? " in the window: " + window->what : ""));
    fresh();
    std::string log_before = board.read("process.log");
    int status = 0;
    if (window) {
      testing::HeldRun run(board.launch(), window->step, scratch.root() + "/trace");
      ASSERT_TRUE(run.reached()) << "the run never reached its window; strace: " << run.trace();
      ASSERT_EQ(window_of(board, report), window->what);
      run.signal(sig);
      run.resume();
      status = run.wait();
    } else {
      pid_t pid = testing::start_quarn(board.launch());
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count() * 5 / 4)(rng)));
      ::kill(pid, sig);
      status = testing::wait_quarn(pid);
    }
    std::string where = window_of(board, report);
    std::string gained = board.read("process.log").substr(log_before.size());
    if (sig == SIGKILL) {
      ++killed;
      ++seen["SIGKILL " + where];
      if (window) {  // killed where it stood
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_EQ(where, window->what);
      }
    } else if (status == 128 + sig) {
      ++seen["SIGTERM/HUP before start-up"];
      // Before the run held the signals back: it had touched nothing.
      EXPECT_EQ(gained, "");
      EXPECT_EQ(board.read("newuser.rep"), kOldArchive);
      EXPECT_EQ(board.read("quarnu.rep"), report);
    } else {
      EXPECT_FALSE(board.exists("newuser.rep.journal"));
      if (gained.size() >= text::kStopped.size() &&
          gained.substr(gained.size() - text::kStopped.size()) == board.dated(text::kStopped)) {
        EXPECT_EQ(status, 1);
        ++stopped;  // stopped: the archive as it was, the report back under its name
        ++seen["SIGTERM/HUP stopped the run"];
        EXPECT_TRUE(gained == board.dated(text::kRun + text::kStopped) ||
                    gained == board.dated("\r\n" + text::kStopped))
            << gained;
        EXPECT_EQ(board.read("newuser.rep"), kOldArchive);
        EXPECT_EQ(board.read("quarnu.rep"), report);
        EXPECT_FALSE(board.exists("quarnu.rep.taken"));
      } else {
        EXPECT_EQ(status, 0);
        ++finished;  // past its last write, it finished
        ++seen["SIGTERM/HUP came as the run finished"];
        EXPECT_EQ(gained, board.dated(text::kRun));
        EXPECT_EQ(board.read("newuser.rep"), kOldArchive + report);
        EXPECT_FALSE(board.exists("quarnu.rep") || board.exists("quarnu.rep.taken"));
      }
    }
    // The next run: every line once.
    std::string log_next = board.read("process.log");
    ASSERT_EQ(board.run(), 0);
    EXPECT_EQ(board.read("newuser.rep"), kOldArchive + report);
    EXPECT_FALSE(board.exists("quarnu.rep") || board.exists("quarnu.rep.taken") || board.exists("newuser.rep.journal"));
    std::string after = board.read("process.log").substr(log_next.size());
    EXPECT_TRUE(after == board.dated(text::kRun) || after == board.dated(text::kNothing)) << after;
    if (HasFatalFailure()) return;
    // The printouts that must be whole: the next run's when it moved the lines, and the
    // signalled run's when it finished.
    jobs += (after == board.dated(text::kRun)) + (sig != SIGKILL && gained == board.dated(text::kRun));
  }
  // Every run that moved the lines printed them all (a killed run's printout may be lost or cut).
  std::vector<std::string> printed = queue->settled_jobs();
  std::string listing = testing::listing(board.date, [&] {
    std::vector<LineId> ids;
    for (int s = 0; s < kLines; ++s) ids.push_back(LineId{50, s});
    return ids;
  }());
  int whole_listings = 0;
  for (const std::string& job : printed) whole_listings += job == listing;
  EXPECT_GE(whole_listings, jobs);
  std::cout << "signal campaign: " << total << " signals (" << trials << " at random moments, whole run "
            << whole.count() / 1000 << " ms), " << killed << " kills, " << stopped << " runs stopped, " << finished
            << " finished past their last write\n";
  for (const auto& [where, n] : seen) std::cout << "  " << where << ": " << n << "\n";
}

}  // namespace
}  // namespace quarn::live_board
