// The fault campaign: thousands of consecutive whole runs in scratch BBS directories, each with a
// random pending report, archive and log, and a random fault at a random call. After every run:
// every line of every pending report is in the archive exactly once and in order once its run
// has succeeded, and not before; the pending report is deleted only by a run that succeeded; the
// log gains exactly the entries that the run's end calls for; the exit status is 255 exactly
// when the fatal error report was shown. The faults reach the board's services too: its lock,
// the report's taking and deletion, the journal's directory, a stop asked for at a safe point. No run leaves a handle
// open.
//
// QUARN_CAMPAIGN_SEED replays a campaign; QUARN_CAMPAIGN_RUNS sets its length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "support/log_text.h"
#include "support/world.h"

namespace quarn {
namespace {

using platform::Method;
using testing::Fault;
using testing::World;
namespace text = testing::log_text;

// The lines that reading gives for these bytes: up to the first end-of-file mark; a CR ends a
// line (an LF right after it goes with it) unless it follows an LF; NUL bytes vanish.
std::vector<std::string> reference_lines(const std::string& bytes) {
  std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    bool after_lf = false;
    while (i < data.size()) {
      char c = data[i++];
      if (c == '\r' && !after_lf) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      if (c == '\0') continue;
      after_lf = c == '\n';
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

// A file after appending: writing starts at the first end-of-file mark of its last 128 bytes.
std::string appended(const std::optional<std::string>& old, const std::string& added) {
  if (!old) return added;
  std::size_t size = old->size();
  std::size_t p = size >= 128 ? size - 128 : 0;
  while (p < size && (*old)[p] != '\x1a') ++p;
  std::string out = old->substr(0, p) + added;
  if (p + added.size() < size) out += old->substr(p + added.size());
  return out;
}

class Campaign {
 public:
  explicit Campaign(std::uint32_t seed) : rng_(seed) {}

  std::string random_bytes(std::size_t n, bool text_only, bool marks = true) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      int kind = pick(100);
      if (text_only || kind < 85) {
        out += static_cast<char>(0x20 + pick(95));
      } else if (kind < 92) {
        out += static_cast<char>(0x80 + pick(128));
      } else if (kind < 96) {
        out += '\0';
      } else if (kind < 98 || !marks) {
        out += '\t';
      } else {
        out += '\x1a';
      }
    }
    return out;
  }

  // Lines, and now and then an end-of-file mark at the end (a DOS editor's), more marks after it,
  // or, rarely, lines after it that no run may delete unread.
  std::string random_report() {
    std::string out;
    int lines = pick(25);
    for (int i = 0; i < lines; ++i) {
      std::size_t length = pick(10) == 0 ? pick(601) : pick(90);
      out += random_bytes(length, pick(4) != 0, false);
      int end = pick(20);
      out += end < 15 ? "\r\n" : end < 18 ? "\n" : end < 19 ? "\r" : "";
    }
    if (pick(4) == 0 && out.size() >= 2 && out.substr(out.size() - 2) == "\r\n") out.resize(out.size() - 2);
    int tail = pick(30);
    if (tail == 0) out += "\x1a";
    if (tail == 1) out += std::string(2 + pick(600), '\x1a');
    if (tail == 2) out += "\x1a" + random_bytes(1 + pick(40), true) + "\r\n";
    return out;
  }

  std::optional<std::string> random_file(bool text_like) {
    if (pick(4) == 0) return std::nullopt;
    std::string out;
    int lines = pick(8);
    for (int i = 0; i < lines; ++i) out += random_bytes(pick(70), text_like) + "\r\n";
    if (pick(5) == 0) out += "\x1a";
    if (pick(10) == 0) out += "\x1a" + random_bytes(pick(20), true);
    return out;
  }

  Fault random_fault(const std::map<Method, int>& counts) {
    static constexpr Method kOps[] = {
        Method::open,           Method::create,          Method::read,          Method::write,
        Method::write,          Method::write,           Method::seek,          Method::close,
        Method::remove,         Method::find_first,      Method::find_next,     Method::device_info,
        Method::open_printer,   Method::set_device_info, Method::file_id,       Method::position,
        Method::open_beside,    Method::rename_beside,   Method::remove_beside, Method::sync_beside,
        Method::open_place,     Method::remove_place,    Method::facts,         Method::let_go_report,
        Method::stop_requested, Method::commit};
    Fault f;
    f.op = kOps[pick(std::size(kOps))];
    auto it = counts.find(f.op.method);
    int seen = it == counts.end() ? 1 : std::max(1, it->second);
    f.nth = 1 + static_cast<int>(pick(static_cast<std::size_t>(seen)));
    int kind = pick(10);
    if (f.op == Method::write && kind < 3) {
      f.kind = Fault::Kind::short_write;
      f.accept = pick(512);
    } else if (kind < 6) {
      static const std::uint8_t kCodes[] = {2, 3, 4, 5, 0x1F};
      f.kind = Fault::Kind::refusal;
      f.code = kCodes[pick(std::size(kCodes))];
    } else {
      static const std::uint8_t kCodes[] = {0x00, 0x01, 0x02, 0x07, 0x09, 0x0A, 0x0B, 0x0C};
      f.kind = Fault::Kind::critical;
      f.code = kCodes[pick(std::size(kCodes))];
      f.disk = pick(2) == 0;
    }
    return f;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

// The pending report: the one a run took and could not finish, else quarnu.rep.
std::optional<std::string> pending(const World& w) {
  if (auto taken = w.scratch.read("quarnu.rep.taken")) return taken;
  return w.scratch.read("quarnu.rep");
}

// Whether bytes other than more marks follow the first end-of-file mark.
bool lines_after_mark(const std::string& report) {
  auto mark = report.find('\x1a');
  return mark != std::string::npos && report.find_first_not_of('\x1a', mark) != std::string::npos;
}

// Whether `now` is `before` with one entry appended that is_entry accepts.
bool gained(const std::optional<std::string>& before, const std::string& now,
            const std::function<bool(const std::string&)>& is_entry) {
  if (!before) return false;
  std::size_t size = before->size();
  std::size_t p = size >= 128 ? size - 128 : 0;
  while (p < size && (*before)[p] != '\x1a') ++p;
  if (now.size() < p || now.compare(0, p, *before, 0, p) != 0) return false;
  // An entry shorter than what followed the mark leaves the rest of the old bytes behind it.
  for (std::size_t k = now.size() - p; k > 0; --k) {
    std::string entry = now.substr(p, k);
    if (is_entry(entry) && appended(before, entry) == now) return true;
    if (now.size() > size) break;
  }
  return false;
}

// Whether the log's new bytes are one of the entries that a stopped run writes.
bool a_stopped_runs_entry(const std::string& added) {
  auto unexpected = [](const std::string& rest) {
    const std::string head = "\r\nError  ";
    if (rest.compare(0, head.size(), head) != 0) return false;
    int n = std::atoi(rest.c_str() + head.size());
    return n > 0 && rest == text::unexpected(n);
  };
  if (added == text::kNothing || added == text::kRun + text::kPrinterProblems) return true;
  if (added == "\r\n" + text::kStopped || added == text::kRun + text::kStopped) return true;
  if (unexpected(added)) return true;
  if (added.compare(0, text::kRun.size(), text::kRun) == 0 && unexpected(added.substr(text::kRun.size()))) {
    return true;
  }
  // The disk filled as the run entry went out: the part it took, then the error.
  auto cut = added.find("\r\nError  61  occurred");
  return cut != std::string::npos && cut < text::kRun.size() && text::kRun.compare(0, cut, added, 0, cut) == 0 &&
         added.substr(cut) == text::unexpected(61);
}

// What one run met, for the summaries.
struct RunOutcome {
  bool fired = false;      // the fault fired
  bool succeeded = false;  // the pending report was moved and deleted
  bool fatal = false;      // the run ended in the fatal error report
  bool recovery = false;   // it left the archive for the next run to put back
  bool marked = false;     // it met lines after the report's end-of-file mark
};

// A board that runs follow each other on, what its files must hold, and the checks after every
// run: every line of every pending report is in the archive exactly once and in order once its
// run has succeeded, and not before; the pending report is deleted only by a run that succeeded;
// the log gains exactly the entries that the run's end calls for; the exit status is 255 exactly
// when the fatal error report was shown, else 1 exactly when the run stopped, and standard error
// has one line for the stop and one for each fatal report, nothing after a run that went
// through; no handle is left open.
class Board {
 public:
  // A fresh world with these files (nullopt: none).
  void fresh(const std::optional<std::string>& archive, const std::optional<std::string>& log) {
    w_ = std::make_unique<World>();
    place(archive, log);
  }
  // The same world, its directory emptied and given these files.
  void reset(const std::optional<std::string>& archive, const std::optional<std::string>& log) {
    for (const auto& entry : std::filesystem::directory_iterator(w_->scratch.dir())) {
      std::filesystem::remove_all(entry.path());
    }
    place(archive, log);
  }
  bool pending_report() const { return pending(*w_).has_value(); }
  void pend(const std::string& report) {
    report_ = report;
    w_->scratch.write("quarnu.rep", report);
  }
  World& world() { return *w_; }

  // One whole run with the fault armed (none: nullopt), then the checks.
  void run(const std::optional<Fault>& fault, RunOutcome& out) {
    std::optional<std::string> log_before = w_->scratch.read("process.log");
    std::size_t console_before = w_->scratch.console().size();
    std::size_t errors_before = w_->scratch.errors().size();
    w_->os->clear_faults();
    if (fault) w_->os->fail(*fault);
    w_->os->counts.clear();
    w_->os->record = false;
    int fired_before = w_->os->faults_fired;
    int status = w_->run();
    out.fired = w_->os->faults_fired > fired_before;
    const bool fired = out.fired;

    std::string shown = w_->scratch.console().substr(console_before);
    const std::string located = " in line 0 of module VIVUVE   at address ";
    int reports = 0;
    for (auto at = shown.find(located); at != std::string::npos; at = shown.find(located, at + 1)) ++reports;
    ASSERT_TRUE(status == 0 || status == 1 || status == 255) << status;
    ASSERT_EQ(status == 255, reports > 0) << shown;
    // One line on standard error for the stop and one for each fatal report, each "quarn: ...".
    std::string said = w_->scratch.errors().substr(errors_before);
    int lines = 0;
    for (std::size_t at = 0; at < said.size(); at = said.find('\n', at) + 1) {
      ASSERT_EQ(said.compare(at, 7, "quarn: "), 0) << said;
      ASSERT_NE(said.find('\n', at), std::string::npos) << said;
      ++lines;
    }
    if (status == 255) {
      ASSERT_TRUE(lines == reports || lines == reports + 1) << said;
    } else {
      ASSERT_EQ(lines, status) << said;  // 0: nothing said; 1: the stop's line
    }
    // Whatever way the run ended, it closed every handle it opened.
    ASSERT_EQ(w_->os->open_handles(), 0u) << "left open: " << w_->os->open_handle_names();
    std::optional<std::string> archive_now = w_->scratch.read("newuser.rep");
    std::string log_now = w_->scratch.read("process.log").value_or("");
    std::optional<std::string> pending_now = pending(*w_);
    bool deleted = !pending_now;
    // A run that could not put the archive back leaves its journal and the report it took: the
    // next run puts the archive back first.
    bool put_back_later = w_->scratch.exists("newuser.rep.journal") && w_->scratch.exists("quarnu.rep.taken");
    // A log that was missing, or that a failing open made look missing (a refusal that opening
    // for reading takes as "not found"), is started afresh.
    bool fresh_log = !log_before || (fault && fired && fault->op == Method::open &&
                                     fault->kind == Fault::Kind::refusal && (fault->code == 2 || fault->code == 0x1F));
    auto is_run = [](const std::string& entry) { return entry == text::kRun; };
    auto log_gained = [&](const std::function<bool(const std::string&)>& is_entry) {
      if (gained(log_before, log_now, is_entry)) return true;
      // A run that stops while opening a missing log makes it by appending its entry.
      if (!log_before && is_entry(log_now)) return true;
      return fresh_log && log_now.compare(0, text::kLogStart.size(), text::kLogStart) == 0 &&
             is_entry(log_now.substr(text::kLogStart.size()));
    };

    if (deleted) {
      out.succeeded = true;
      ASSERT_FALSE(lines_after_mark(report_));
      std::string moved;
      for (const auto& line : reference_lines(report_)) moved += line + "\r\n";
      archive_ = appended(archive_, moved);
      ASSERT_EQ(archive_now.value_or(""), *archive_);
      // Only a failure of the search for further matches, after the report was deleted, stops a
      // run whose lines are all in the archive: it is logged, and the lines stay.
      bool after_deletion = fault && fault->op == Method::find_next && fired;
      bool stopped = after_deletion && log_gained(a_stopped_runs_entry);
      ASSERT_TRUE(log_gained(is_run) || stopped) << "log: " << log_now;
      ASSERT_EQ(status, stopped ? 1 : 0);
    } else {
      if (put_back_later) {
        out.recovery = true;
      } else {
        ASSERT_EQ(archive_now.value_or(""), archive_.value_or(""));
        // A run that stopped leaves no archive that it made, unless removing it is what failed.
        bool removal_failed = fault && fired && (fault->op == Method::remove || fault->op == Method::look);
        if (!removal_failed) {
          ASSERT_EQ(archive_now.has_value(), archive_.has_value()) << "the run left the archive it made";
        }
      }
      ASSERT_EQ(*pending_now, report_);
      if (status == 255) {
        out.fatal = true;
      } else {
        ASSERT_TRUE(log_gained(a_stopped_runs_entry)) << "log: " << log_now;
        // "No entries to process" (a report that a failing search made look missing) is no stop.
        auto is_nothing = [](const std::string& entry) { return entry == text::kNothing; };
        ASSERT_EQ(status, log_gained(is_nothing) ? 0 : 1) << "log: " << log_now;
      }
      // Lines after the report's end-of-file mark stop every run: the sysop takes the report
      // away (once no journal waits for it).
      if (lines_after_mark(report_) && !put_back_later) {
        out.marked = true;
        std::remove(w_->scratch.path("quarnu.rep").c_str());
        std::remove(w_->scratch.path("quarnu.rep.taken").c_str());
      }
    }
    // An archive that this run made (empty) now exists.
    if (archive_now && !put_back_later) archive_ = archive_now;
  }

 private:
  void place(const std::optional<std::string>& archive, const std::optional<std::string>& log) {
    archive_ = archive;
    if (archive) w_->scratch.write("newuser.rep", *archive);
    if (log) w_->scratch.write("process.log", *log);
    report_.clear();
  }

  std::unique_ptr<World> w_;
  std::optional<std::string> archive_;  // what the archive must hold
  std::string report_;                  // the pending report in place
};

std::string kind_text(Fault::Kind kind) {
  return kind == Fault::Kind::refusal ? " refused" : kind == Fault::Kind::critical ? " critical" : " short";
}

std::string fault_text(const std::optional<Fault>& fault) {
  if (!fault) return " no fault";
  return " fault " + std::string(platform::method_name(fault->op.method)) + "#" + std::to_string(fault->nth) +
         kind_text(fault->kind) + " code " + std::to_string(fault->code);
}

// The campaign in shards of their own seeds, which ctest runs side by side. Its length is set
// for the build: the whole of it where runs are quick, a few hundred runs where every byte
// costs ten times as much (the sanitizers, Wine).
constexpr int kShards = 4;
#if defined(QUARN_SANITIZED)
constexpr int kCampaignRuns = 400;
#else
constexpr int kCampaignRuns = 6000;
#endif

class FaultCampaign : public ::testing::TestWithParam<int> {};

TEST_P(FaultCampaign, NothingIsLostOrRepeated) {
  const char* seed_text = std::getenv("QUARN_CAMPAIGN_SEED");
  const char* runs_text = std::getenv("QUARN_CAMPAIGN_RUNS");
  const std::uint32_t base = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 20261223;
  const std::uint32_t seed = base + static_cast<std::uint32_t>(GetParam());
  const int runs = (runs_text ? std::atoi(runs_text) : kCampaignRuns) / kShards;
  std::cout << "fault campaign, shard " << GetParam() << ": seed " << seed << " (QUARN_CAMPAIGN_SEED=" << base
            << " replays the campaign)\n";
  Campaign c(seed);

  std::map<std::string, int> fired_by_kind;
  int done = 0, succeeded = 0, fatal = 0, faulted = 0, recoveries = 0, marked = 0;
  Board board;
  std::map<Method, int> counts;  // calls of the last run, for choosing where to fail
  for (; done < runs; ++done) {
    if (done % 40 == 0) {  // a fresh board now and then
      std::optional<std::string> archive = c.random_file(true);
      board.fresh(archive, c.random_file(true));
    }
    if (!board.pending_report()) board.pend(c.random_report());

    std::optional<Fault> fault;
    if (c.pick(8) != 0) fault = c.random_fault(counts);
    SCOPED_TRACE("run " + std::to_string(done) + fault_text(fault));
    RunOutcome out;
    ASSERT_NO_FATAL_FAILURE(board.run(fault, out));
    counts = board.world().os->counts;
    if (out.fired) {
      ++faulted;
      ++fired_by_kind[std::string(platform::method_name(fault->op.method)) + kind_text(fault->kind)];
    }
    succeeded += out.succeeded;
    fatal += out.fatal;
    recoveries += out.recovery;
    marked += out.marked;
  }
  std::cout << "fault campaign: " << done << " runs, " << succeeded << " succeeded, " << faulted
            << " with a fault that fired, " << fatal << " ended in the fatal report, " << recoveries
            << " left the archive for the next run to put back, " << marked << " met lines after an end-of-file mark\n";
  for (const auto& [kind, n] : fired_by_kind) std::cout << "  " << kind << ": " << n << "\n";
  EXPECT_GT(faulted, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultCampaign, ::testing::Range(0, kShards));

// The deterministic sweep beside the random campaign: for each method the runs ask and each way
// it can fail, fail its first call, then its second, its third, ... until a run ends without the
// fault firing. Each run starts from the same board and is checked as the campaign checks, so
// what is covered does not depend on the machine's speed. One test for each method and way,
// which ctest runs side by side. QUARN_SWEEP_LINES sets the report's length (more lines, more
// calls to fail, a longer sweep).
struct Way {
  std::string name;
  Fault fault;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

std::vector<Way> every_way() {
  namespace p = platform;
  static constexpr Method kMethods[] = {
      Method::open,          Method::create,          Method::read,           Method::write,      Method::seek,
      Method::close,         Method::remove,          Method::find_first,     Method::find_next,  Method::device_info,
      Method::open_printer,  Method::set_device_info, Method::file_id,        Method::position,   Method::open_beside,
      Method::rename_beside, Method::remove_beside,   Method::sync_beside,    Method::open_place, Method::remove_place,
      Method::facts,         Method::let_go_report,   Method::stop_requested, Method::commit};
  std::vector<Way> out;
  for (Method method : kMethods) {
    std::string m(p::method_name(method));
    out.push_back({m + "_not_found", {.op = method, .kind = Fault::Kind::refusal, .code = p::refusal::file_not_found}});
    out.push_back({m + "_denied", {.op = method, .kind = Fault::Kind::refusal, .code = p::refusal::access_denied}});
    out.push_back(
        {m + "_write_fault", {.op = method, .kind = Fault::Kind::critical, .code = p::critical::write_fault}});
    out.push_back({m + "_device_not_ready",
                   {.op = method, .kind = Fault::Kind::critical, .code = p::critical::not_ready, .disk = false}});
    if (method == Method::write) {
      out.push_back({m + "_short", {.op = method, .kind = Fault::Kind::short_write, .accept = 0}});
    }
  }
  return out;
}

class FaultSweep : public ::testing::TestWithParam<Way> {};

TEST_P(FaultSweep, EveryCallFailsInTurn) {
  const Fault& way = GetParam().fault;
  const char* lines_text = std::getenv("QUARN_SWEEP_LINES");
  const int lines = lines_text ? std::max(0, std::atoi(lines_text)) : 3;
  std::string report;
  for (int i = 0; i < lines; ++i) report += "Line " + std::to_string(i + 1) + " of the report\r\n";
  // A board with an archive and a log, and one without either (they are made).
  struct Start {
    std::optional<std::string> archive, log;
  };
  const Start starts[] = {{"An older registrant\r\n\x1a", "\r\nAn older entry\r\n"}, {}};
  Board board;
  board.fresh(std::nullopt, std::nullopt);
  // A run without a fault first: a method it never asks (the search for further names, for one)
  // has nothing to fail here; the tests of its own part fail it where it is asked.
  board.reset(starts[0].archive, starts[0].log);
  board.pend(report);
  RunOutcome clean;
  ASSERT_NO_FATAL_FAILURE(board.run(std::nullopt, clean));
  const int asked = board.world().os->count(way.op);
  int runs = 0, fired = 0;
  for (const Start& start : starts) {
    Fault fault = way;
    for (fault.nth = 1;; ++fault.nth) {
      board.reset(start.archive, start.log);
      board.pend(report);
      SCOPED_TRACE(std::string("sweep") + (start.archive ? "" : " (no archive, no log)") + fault_text(fault));
      RunOutcome out;
      ASSERT_NO_FATAL_FAILURE(board.run(fault, out));
      ++runs;
      if (!out.fired) break;
      ++fired;
    }
  }
  std::cout << "fault sweep, " << GetParam().name << ": " << runs << " runs, " << fired
            << " with the fault fired (a run asks it " << asked << " times)\n";
  if (asked > 0) {
    EXPECT_GT(fired, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultSweep, ::testing::ValuesIn(every_way()),
                         [](const ::testing::TestParamInfo<Way>& way) { return way.param.name; });

}  // namespace
}  // namespace quarn
