// What the live board costs a run, over the real services in a scratch board: the board's lock,
// the look for a journal and for a report an earlier run left, the report taken (renamed, its
// lease), the journal made durable, the report and the journal gone, the board let go; against
// the same run's reading of a 1 KB report and its deletion as it was before (by name).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "channels/channels.h"
#include "platform/posix_services.h"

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

// The same with everything the live board adds to a run.
void BM_ReportOnTheLiveBoard(benchmark::State& state) {
  fs::path dir = board();
  quarn::platform::PosixServices os(options(dir));
  const std::string journal(190, 'j');  // about a journal's size
  for (auto _ : state) {
    state.PauseTiming();
    put_report(dir);
    state.ResumeTiming();
    quarn::Channels ch(os);
    ch.lock_board();
    ch.read_left_file("quarnu.jnl");
    ch.read_left_file("quarnu.run");
    ch.open_report("quarnu.rep", "quarnu.run", 2);
    ch.open_held("newuser.rep", 3);
    const std::string archive = ch.channel(3)->canonical;
    ch.read_journal(archive);
    ch.take_report(2, "quarnu.rep");
    ch.keep_journal(archive, journal);
    read_to_end(ch);
    ch.confirm_end(2);
    ch.close({2, 3});
    ch.drop_report();
    ch.drop_journal(archive);
    ch.release_board();
  }
}
BENCHMARK(BM_ReportOnTheLiveBoard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
