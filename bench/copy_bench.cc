// Copying a report's lines to an archive and printing them, as the run does, through the text
// channels over services whose report, archive and printer are memory: what the channels
// themselves cost per byte, apart from the host's work, which varies too much from run to run
// to show a change in them. The services make the copies that the real ones make below the
// seam: each read request answered from a read-ahead piece (where the piece holds it, for a
// read that leaves its bytes in place), each write request into a write-behind piece, the
// printed bytes into the printer's window.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channels/channels.h"
#include "platform/forwarding_services.h"
#include "platform/posix/posix_services.h"

namespace {

namespace fs = std::filesystem;
using quarn::platform::Handle;

constexpr std::size_t kPiece = 64 * 1024;

// Lines of 20 to 67 bytes with CR LF, as a registration report has them, ending with a line end
// at a piece's end, so that the piece can be served again and again.
std::vector<std::uint8_t> report_piece() {
  const std::string line = "Registrant, Some Street 12, Springfield, (217) 555-0143, 2400 baud";
  std::string text;
  for (std::size_t n = 0;; ++n) {
    std::string l = line.substr(0, 20 + (n * 37) % 48) + "\r\n";
    if (text.size() + l.size() + 22 > kPiece) break;
    text += l;
  }
  text += std::string(kPiece - text.size() - 2, 'x') + "\r\n";
  return {text.begin(), text.end()};
}

// The report and the archive are real files, opened as the run opens them; from `serve` on,
// the report's reads and the archive's writes are memory, and so is the printer.
class MemoryBoard final : public quarn::platform::ForwardingServices {
 public:
  MemoryBoard(Services& inner, std::size_t report_size)
      : ForwardingServices(inner), piece_(report_piece()), left_(report_size), behind_(256 * 1024), window_(kPiece) {}

  void serve(Handle report, Handle archive) {
    report_ = report;
    archive_ = archive;
  }

  std::size_t read(Handle h, std::uint8_t* into, std::size_t count) override {
    if (h != report_) return ForwardingServices::read(h, into, count);
    std::size_t n = 0;
    std::memcpy(into, lend(count, n), n);
    return n;
  }
  const std::uint8_t* read_in_place(Handle h, std::uint8_t* into, std::size_t count, std::size_t& got) override {
    if (h != report_) return ForwardingServices::read_in_place(h, into, count, got);
    return lend(count, got);
  }
  std::size_t write(Handle h, const std::uint8_t* bytes, std::size_t count) override {
    if (h == kPrinter) {
      put_printed(bytes, count);
      return count;
    }
    if (h != archive_) return ForwardingServices::write(h, bytes, count);
    if (held_ + count > behind_.size()) held_ = 0;
    std::memcpy(behind_.data() + held_, bytes, count);
    held_ += count;
    return count;
  }
  void write_each(Handle h, const std::uint8_t* bytes, std::size_t n, std::size_t& done) override {
    if (h != kPrinter) return ForwardingServices::write_each(h, bytes, n, done);
    put_printed(bytes, n);
    done = n;
  }
  void close(Handle h) override {
    if (h != kPrinter) ForwardingServices::close(h);
  }
  std::uint16_t device_info(Handle h) override {
    return h == kPrinter ? quarn::platform::device_bits::character_device : ForwardingServices::device_info(h);
  }
  void set_device_info(Handle h, std::uint16_t bits) override {
    if (h != kPrinter) ForwardingServices::set_device_info(h, bits);
  }
  Handle open_printer() override { return kPrinter; }

 private:
  static constexpr Handle kPrinter = 1000;

  // The report's next bytes, where the read-ahead piece holds them.
  const std::uint8_t* lend(std::size_t count, std::size_t& got) {
    got = std::min({count, left_, kPiece - at_});
    const std::uint8_t* at = piece_.data() + at_;
    at_ = (at_ + got) % kPiece;
    left_ -= got;
    return at;
  }
  void put_printed(const std::uint8_t* bytes, std::size_t n) {
    if (printed_ + n > window_.size()) printed_ = 0;
    std::memcpy(window_.data() + printed_, bytes, n);
    printed_ += n;
  }

  std::vector<std::uint8_t> piece_;
  std::size_t at_ = 0;
  std::size_t left_;
  Handle report_ = -1;
  Handle archive_ = -1;
  std::vector<std::uint8_t> behind_;
  std::size_t held_ = 0;
  std::vector<std::uint8_t> window_;
  std::size_t printed_ = 0;
};

// together: as the run moves lines; else each line read, written and printed by itself.
void copy(benchmark::State& state, bool together) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / "quarn-copy-bench";
  fs::create_directories(dir);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(dir / "quarnu.rep", std::ios::binary).flush();
    std::ofstream(dir / "newuser.rep", std::ios::binary) << "Old Registrant\r\n";
    quarn::platform::PosixServices posix({.directory = dir.string(), .terminal = "", .print_scheduler = false});
    MemoryBoard os(posix, size);
    quarn::Channels ch(os);
    ch.open("quarnu.rep", 2, quarn::kDefaultRecordLength, quarn::Mode::read);
    ch.open("newuser.rep", 3, quarn::kDefaultRecordLength, quarn::Mode::append);
    ch.print_line("New Registrants");
    os.serve(ch.channel(2)->handle, ch.channel(3)->handle);
    state.ResumeTiming();

    const quarn::Channels::CopySites sites{
        .read = quarn::Channels::Where::current(),
        .write = quarn::Channels::Where::current(),
        .print = quarn::Channels::Where::current(),
    };
    std::string spare;
    while (!ch.at_end(2)) {
      if (together && ch.copy_lines(2, 3, 64, sites) > 0) continue;
      std::string_view line = ch.read_line(2, spare, sites.read);
      ch.select(3);
      ch.write_line(line, sites.write);
      ch.print_line(line, sites.print);
    }

    state.PauseTiming();
    ch.close_all();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_CopyLines(benchmark::State& state) { copy(state, true); }
void BM_CopyLineByLine(benchmark::State& state) { copy(state, false); }
BENCHMARK(BM_CopyLines)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLineByLine)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
