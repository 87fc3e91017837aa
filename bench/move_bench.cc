// Moving a pending report's lines to the end of an archive through the text channels, as the
// run does, over the real POSIX services: the time per byte and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "channels/channels.h"
#include "platform/posix/posix_services.h"

namespace {

namespace fs = std::filesystem;

// Writes the report only when no file of exactly this size is there, so later runs reuse it; after
// a change to the line pattern the old file has to be deleted by hand. The text lengths vary by a
// fixed rule: n = 0, 1, 2 gives 20, 57 and 46 characters before the CR LF.
std::string make_report(const fs::path& dir, std::size_t size) {
  fs::create_directories(dir);
  fs::path path = dir / "quarnu.rep";
  if (fs::exists(path) && fs::file_size(path) == size) return path.string();
  std::ofstream out(path, std::ios::binary);
  std::string line = "Registrant, Some Street 12, Springfield, (217) 555-0143, 2400 baud";
  std::size_t written = 0;
  std::size_t n = 0;
  while (written < size) {
    std::string l = line.substr(0, 20 + (n++ * 37) % 48) + "\r\n";
    // The last line is cut to land on the exact size, perhaps without its CR LF; otherwise the
    // size test above would fail on the next run.
    if (written + l.size() > size) l.resize(size - written);
    out << l;
    written += l.size();
  }
  return path.string();
}

void BM_MoveLines(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  fs::path dir = fs::temp_directory_path() / ("quarn-bench-" + std::to_string(size));
  make_report(dir, size);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this each iteration would append to a longer archive than the one before.
    fs::remove(dir / "newuser.rep");
    state.ResumeTiming();
    quarn::platform::PosixServices os({.directory = dir.string(), .terminal = "", .print_scheduler = false});
    quarn::Channels ch(os);
    ch.open("quarnu.rep", 2, -1, quarn::Mode::read);
    ch.open("newuser.rep", 3, -1, quarn::Mode::append);
    while (!ch.at_end(2)) {
      std::string line = ch.read_line(2);
      ch.select(3);
      ch.write_line(line);
    }
    ch.close({2, 3});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  // The peak belongs to the whole process and never falls, so a size's figure includes the sizes
  // run before it; hence the ascending arguments.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_MoveLines)->Arg(1 << 10)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
