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
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "support/board_lines.h"
#include "support/log_text.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/writers.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::LineId;
using testing::PrivatePrintQueue;
using testing::Scratch;
using testing::Writers;
using testing::WriterKind;
using testing::WriterSpec;
namespace text = testing::log_text;
using namespace std::chrono_literals;

const std::string kOldArchive = "Zed Old, Ogdenville\r\n";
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

class LiveBoardCampaign : public ::testing::Test {
 public:
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
    date = testing::today_text();
    dir = scratch.dir();
    put("newuser.rep", kOldArchive);
    put("process.log", "");
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const { scratch.write(name, bytes); }
  std::string get(const std::string& name) const { return scratch.read(name).value_or(""); }
  bool exists(const std::string& name) const { return scratch.exists(name); }
  Launch launch() const {
    Launch l{.dir = dir, .env = queue->env(), .output = scratch.root() + "/stdout"};
    l.user = user;
    return l;
  }
  int run() const { return testing::run_quarn(launch()); }

  // The archive's lines after its old one, which must all be writers' lines whole.
  std::vector<LineId> archive_lines() {
    std::string archive = get("newuser.rep");
    EXPECT_EQ(archive.substr(0, kOldArchive.size()), kOldArchive);
    std::string error;
    auto lines = testing::writer_lines(archive.substr(std::min(archive.size(), kOldArchive.size())), false, error);
    EXPECT_EQ(error, "") << "archive";
    return lines;
  }
  std::vector<LineId> pending_lines() {
    std::vector<LineId> out;
    for (const char* name : {"quarnu.run", "quarnu.rep"}) {
      std::string error;
      auto lines = testing::writer_lines(get(name), true, error);
      EXPECT_EQ(error, "") << name;
      out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
  }
  // After a run that ended: points 1 and 2 for what the writers had written by then. Answers the
  // archive's lines.
  std::vector<LineId> check_board(const std::vector<int>& written) {
    std::vector<LineId> archive = archive_lines();
    EXPECT_EQ(testing::in_order_once(archive), "");
    EXPECT_EQ(testing::none_lost(archive, pending_lines(), written), "");
    EXPECT_FALSE(exists("quarnu.jnl")) << "a journal outlived its run";
    return archive;
  }
  std::string dated(const std::string& entry) const { return text::dated(entry, date); }

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
  std::string date;
  std::string dir;
  std::optional<unsigned> user;
};

struct Phase {
  std::string what;
  std::vector<WriterSpec> writers;
};

// Runs at random moments while the phases' writers write; after the writers are done, runs
// until nothing is pending.
void writer_campaign(LiveBoardCampaign& c, std::uint32_t seed, int runs, const std::vector<Phase>& phases,
                     std::vector<std::string>& jobs_expected) {
  std::mt19937 rng(seed);
  std::size_t moved_before = 0;
  int waited_total = 0;
  auto one_run = [&](const Writers& writers) {
    std::string log_before = c.get("process.log");
    int status = c.run();
    std::vector<int> written = writers.written_all();
    ASSERT_EQ(status, 0);
    std::vector<LineId> archive = c.check_board(written);
    std::string gained = c.get("process.log").substr(log_before.size());
    std::vector<LineId> moved(archive.begin() + static_cast<std::ptrdiff_t>(moved_before), archive.end());
    moved_before = archive.size();
    if (gained == c.dated(text::kRun)) {
      jobs_expected.push_back(testing::listing(c.date, moved));
    } else {
      ASSERT_EQ(gained, c.dated(text::kNothing));
      ASSERT_TRUE(moved.empty());
    }
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    Writers writers(c.dir);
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
    for (int r = 0; r < 4 && (c.exists("quarnu.rep") || c.exists("quarnu.run")); ++r) {
      one_run(writers);
      if (::testing::Test::HasFatalFailure()) return;
      ++waited_total;
    }
    EXPECT_FALSE(c.exists("quarnu.rep") || c.exists("quarnu.run"));
    // Every line of every writer, once.
    std::vector<LineId> archive = c.archive_lines();
    std::map<int, int> count;
    for (const LineId& id : archive) ++count[id.writer];
    for (const WriterSpec& plan : phase.writers) EXPECT_EQ(count[plan.id], plan.lines) << "writer " << plan.id;
  }
  std::cout << "  " << moved_before << " lines moved, " << jobs_expected.size() << " runs moved lines, "
            << waited_total << " runs after the writers were done\n";
}

void expect_jobs(LiveBoardCampaign& c, const std::vector<std::string>& expected) {
  std::vector<std::string> printed = c.queue->settled_jobs();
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
        {.id = 3, .kind = WriterKind::keep_open, .locked = true, .lines = lines, .pause_us = 2000, .lines_per_open = 5}}},
      {"lines in two pieces, every writer locking",
       {{.id = 10, .kind = WriterKind::two_pieces, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 11, .kind = WriterKind::per_line, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 12, .kind = WriterKind::keep_open, .locked = true, .lines = lines, .pause_us = 2000, .lines_per_open = 4}}},
      {"a lone writer of lines in two pieces, without the lock",
       {{.id = 20, .kind = WriterKind::two_pieces, .lines = lines, .pause_us = 4000}}},
  };
  std::vector<std::string> jobs;
  writer_campaign(*this, seed, runs, phases, jobs);
  if (HasFatalFailure()) return;
  expect_jobs(*this, jobs);
}

TEST_F(LiveBoardCampaign, WritersWhoLockWhereNoLeaseIsGranted) {
  QUARN_REQUIRE(::geteuid() == 0, "root, to run QUARN as another user than the writers");
  std::uint32_t seed = campaign_seed("writer campaign without leases");
  // QUARN runs as nobody, the writers as root: the report is not QUARN's own, so no lease is
  // granted, and the writers' lock is what keeps their lines whole.
  user = kNobody;
  for (const char* name : {"", "/newuser.rep", "/process.log"}) ::chown((dir + name).c_str(), kNobody, kNobody);
  int runs = setting("QUARN_WRITER_RUNS", 150) / 2;
  int lines = std::max(20, runs * 3);
  const std::vector<Phase> phases = {
      {"every writer locking",
       {{.id = 30, .kind = WriterKind::two_pieces, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 31, .kind = WriterKind::per_line, .locked = true, .lines = lines, .pause_us = 3000},
        {.id = 32, .kind = WriterKind::keep_open, .locked = true, .lines = lines, .pause_us = 2000, .lines_per_open = 4}}},
  };
  std::vector<std::string> jobs;
  writer_campaign(*this, seed, runs, phases, jobs);
  if (HasFatalFailure()) return;
  expect_jobs(*this, jobs);
}

TEST_F(LiveBoardCampaign, TwoOrThreeRunsTogether) {
  std::uint32_t seed = campaign_seed("overlap campaign");
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int rounds = setting("QUARN_OVERLAP_ROUNDS", kSanitized ? 40 : 60);
  const int big = kSanitized ? 5000 : 20000;  // now and then a report that keeps a run busy
  int next = 0;  // the next line of writer 40, the test itself writing the report
  auto append = [&](int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += testing::registrant_line(40, next++) + "\r\n";
    int fd = ::open(path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
    std::string log_before = get("process.log");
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
      pids.push_back(testing::start_quarn(launch()));
    }
    for (pid_t pid : pids) EXPECT_EQ(testing::wait_quarn(pid), 0);
    if (more.joinable()) more.join();
    std::vector<int> written(64, 0);
    written[40] = next;
    std::vector<LineId> archive = check_board(written);
    // Whatever is still pending waits for the next round; nothing was written twice.
    std::vector<LineId> moved(archive.begin() + static_cast<std::ptrdiff_t>(moved_before), archive.end());
    moved_before = archive.size();
    // The log: one whole entry per run, one after the other.
    std::string gained = get("process.log").substr(log_before.size());
    int run_entries = 0, nothing_entries = 0;
    for (std::size_t at = 0; at < gained.size();) {
      if (gained.compare(at, dated(text::kRun).size(), dated(text::kRun)) == 0) {
        ++run_entries;
        at += dated(text::kRun).size();
      } else if (gained.compare(at, dated(text::kNothing).size(), dated(text::kNothing)) == 0) {
        ++nothing_entries;
        at += dated(text::kNothing).size();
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
      std::string heading = testing::listing(date, {});
      ASSERT_EQ(printed[j].substr(0, heading.size()), heading);
      listed += printed[j].substr(heading.size());
    }
    for (const LineId& id : moved) expected += testing::registrant_line(id.writer, id.seq) + "\r\n";
    EXPECT_EQ(listed, expected);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(run(), 0);
  std::vector<LineId> archive = check_board({});
  EXPECT_EQ(static_cast<int>(archive.size()), next);
  std::cout << "overlap campaign: " << rounds << " rounds, " << together << " with the runs started together, "
            << more_than_one_moved << " in which more than one run moved lines\n";
}

// Where a kill, or a stop, finds the run, told from what the board holds afterwards.
std::string window_of(LiveBoardCampaign& c, const std::string& report) {
  bool rep = c.exists("quarnu.rep"), taken = c.exists("quarnu.run"), journal = c.exists("quarnu.jnl");
  std::size_t archive = c.get("newuser.rep").size();
  if (journal && taken) {
    return archive == kOldArchive.size() ? "journal made, archive untouched"
           : archive == kOldArchive.size() + report.size() ? "archive whole, report not yet deleted"
                                                           : "lines on their way to the archive";
  }
  if (taken && !journal) {
    // Either the report taken and no journal yet, or the journal in the report's place.
    return c.get("quarnu.run") == report ? "report taken, no journal yet" : "journal in the report's place";
  }
  if (rep) return archive == kOldArchive.size() ? "before the report was taken" : "report given back";
  return "after the report was deleted";
}

TEST_F(LiveBoardCampaign, SignalsAtRandomMomentsAndInEveryWindow) {
  std::uint32_t seed = campaign_seed("signal campaign");
  std::mt19937 rng(seed);
  int trials = setting("QUARN_SIGNAL_TRIALS", kSanitized ? 24 : 60);
  // Large enough (3 MB) that a run spends most of its time with its lines on their way.
  const int kLines = kSanitized ? 20000 : 60000;
  std::string report;
  for (int s = 0; s < kLines; ++s) report += testing::registrant_line(50, s) + "\r\n";
  auto fresh = [&] {
    put("newuser.rep", kOldArchive);
    put("quarnu.rep", report);
    for (const char* name : {"quarnu.run", "quarnu.jnl"}) std::remove(path(name).c_str());
  };
  // How long a whole run takes here (the quickest of three), to spread the signals over it.
  std::chrono::microseconds whole = std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    fresh();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(), 0);
    whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  int jobs = 3;

  // The narrow windows, each held open for a moment by strace at the request that begins it.
  struct Window {
    std::string what;
    std::string syscall;
    std::string inject;  // strace's injection
  };
  const std::vector<Window> windows = {
      {"before the report was taken", "flock", "inject=flock:delay_exit=300000:when=1"},
      {"report taken, no journal yet", "renameat2", "inject=renameat2:delay_exit=300000:when=1"},
      {"journal made, archive untouched", "fsync", "inject=fsync:delay_exit=300000:when=1"},
      {"archive whole, report not yet deleted", "renameat", "inject=renameat:delay_enter=300000"},
      {"journal in the report's place", "renameat", "inject=renameat:delay_exit=300000"},
      {"after the report was deleted", "unlinkat", "inject=unlinkat:delay_exit=300000:when=1"},
      // Every write from the 80th on: the banner's bytes and the journal come first, then the
      // archive's pieces.
      {"lines on their way to the archive", "write", "inject=write:delay_exit=100000:when=80+"},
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
    std::string log_before = get("process.log");
    Launch l = launch();
    if (window) {
      l.wrapper = {"strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=" + window->syscall, "-e", window->inject};
      l.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check refuses to run traced
    }
    pid_t pid = testing::start_quarn(l);
    pid_t quarn = testing::quarn_process(pid, l);
    if (window) {
      // Until the run is in its window (the board shows it), then a moment more.
      for (int i = 0; i < 2000 && window_of(*this, report) != window->what; ++i) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<long>(0, whole.count() * 5 / 4)(rng)));
    }
    ::kill(quarn, sig);
    int status = testing::wait_quarn(pid);
    std::string where = window_of(*this, report);
    std::string gained = get("process.log").substr(log_before.size());
    if (sig == SIGKILL) {
      ++killed;
      ++seen["SIGKILL " + where];
    } else if (status == 128 + sig) {
      ++seen["SIGTERM/HUP before start-up"];
      // Before the run held the signals back: it had touched nothing.
      EXPECT_EQ(gained, "");
      EXPECT_EQ(get("newuser.rep"), kOldArchive);
      EXPECT_EQ(get("quarnu.rep"), report);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(exists("quarnu.jnl"));
      if (gained.size() >= text::kStopped.size() &&
          gained.substr(gained.size() - text::kStopped.size()) == dated(text::kStopped)) {
        ++stopped;  // stopped: the archive as it was, the report back under its name
        ++seen["SIGTERM/HUP stopped the run"];
        EXPECT_TRUE(gained == dated(text::kRun + text::kStopped) || gained == dated("\r\n" + text::kStopped)) << gained;
        EXPECT_EQ(get("newuser.rep"), kOldArchive);
        EXPECT_EQ(get("quarnu.rep"), report);
        EXPECT_FALSE(exists("quarnu.run"));
      } else {
        ++finished;  // past its last write, it finished
        ++seen["SIGTERM/HUP came as the run finished"];
        EXPECT_EQ(gained, dated(text::kRun));
        EXPECT_EQ(get("newuser.rep"), kOldArchive + report);
        EXPECT_FALSE(exists("quarnu.rep") || exists("quarnu.run"));
      }
    }
    // The next run: every line once.
    std::string log_next = get("process.log");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(get("newuser.rep"), kOldArchive + report);
    EXPECT_FALSE(exists("quarnu.rep") || exists("quarnu.run") || exists("quarnu.jnl"));
    std::string after = get("process.log").substr(log_next.size());
    EXPECT_TRUE(after == dated(text::kRun) || after == dated(text::kNothing)) << after;
    if (HasFatalFailure()) return;
    // The printouts that must be whole: the next run's when it moved the lines, and the
    // signalled run's when it finished.
    jobs += (after == dated(text::kRun)) + (sig != SIGKILL && gained == dated(text::kRun));
  }
  // Every run that moved the lines printed them all (a killed run's printout may be lost or cut).
  std::vector<std::string> printed = queue->settled_jobs();
  std::string listing = testing::listing(date, [&] {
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
  for (const Window& w : windows) EXPECT_GT(seen["SIGKILL " + w.what], 0) << w.what;
}

}  // namespace
}  // namespace quarn
