// What the live board costs a run, over the real services in a scratch board: its locks, the
// looks for what a killed run left, the report taken and held, the journal made durable, the
// report and the journal gone; against the same run's reading of a 1 KB report and its deletion
// by name, as without the live board.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board/live_board.h"
#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "platform/posix/posix_services.h"

namespace {

namespace fs = std::filesystem;

fs::path board() {
  fs::path dir = fs::temp_directory_path() / "quarn-bench-board";
  fs::create_directories(dir);
  return dir;
}

void put_report(const fs::path& dir) {
  std::ofstream out(dir / "quarnu.rep", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 16; ++i) out << "Registrant " << i << ", Some Street 12, Springfield\r\n";
}

void read_to_end(quarn::Channels& ch) {
  std::string line;
  while (!ch.at_end(2)) ch.read_line(2, line);
}

quarn::platform::PosixOptions options(const fs::path& dir) {
  return quarn::platform::PosixOptions{.directory = dir.string(), .terminal = "", .print_scheduler = false};
}

// The report read and deleted by name, as before the live board.
void BM_ReportByName(benchmark::State& state) {
  fs::path dir = board();
  quarn::platform::PosixServices os(options(dir));
  for (auto _ : state) {
    state.PauseTiming();
    put_report(dir);
    state.ResumeTiming();
    quarn::Channels ch(os);
    ch.open("quarnu.rep", 2, -1, quarn::Mode::read);
    read_to_end(ch);
    ch.close({2});
    ch.remove_files("quarnu.rep");
  }
}
BENCHMARK(BM_ReportByName)->Unit(benchmark::kMicrosecond);

// The same with everything the live board adds to a run: the board's lock, the look for a
// journal and for the earlier version's files, the report taken (renamed, held against
// writers), the archive's lock, the journal made durable, the report deleted durably and the
// journal after it, the locks let go.
void BM_ReportOnTheLiveBoard(benchmark::State& state) {
  fs::path dir = board();
  quarn::platform::PosixOptions o = options(dir);
  o.board = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // as a run opens its board
  quarn::platform::PosixServices os(o);
  for (auto _ : state) {
    state.PauseTiming();
    put_report(dir);
    state.ResumeTiming();
    quarn::Channels ch(os);
    quarn::Diagnostics diagnostics(os, os);
    quarn::board::LiveBoard live(ch, os, diagnostics, "quarnu.rep");
    live.name_archive("newuser.rep");
    live.lock();
    live.recover();
    live.open_report(2);
    live.open_archive(3);
    live.take_report();
    live.make_journal();
    read_to_end(ch);
    ch.confirm_end(2);
    live.report_read();
    ch.close({2});
    ch.commit(3);
    live.listing_whole();
    live.finish();
    live.release();
  }
}
BENCHMARK(BM_ReportOnTheLiveBoard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
