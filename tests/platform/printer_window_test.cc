// The printer's window below the channels: a run of one-byte requests served by copies into it,
// each byte meeting what its own request would meet, at the window's boundary as well, and a
// print scheduler that goes away met at the byte that finds the window full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "channels/channels.h"
#include "platform/posix/posix_services.h"
#include "platform/posix/printer_port.h"
#include "support/expect_error.h"
#include "support/print_queue.h"
#include "support/scratch.h"

namespace quarn {
namespace {

namespace p = platform;

// A port owns a print job or a device; a copy would finish it twice. Every port derives from this
// base, so none of them can be copied either.
static_assert(!std::is_copy_constructible_v<p::PrinterPort> && !std::is_copy_assignable_v<p::PrinterPort>);

std::string bytes_between(const std::uint8_t* from, const std::uint8_t* to) {
  return std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
}

// A port with a window of eight bytes that hands each full window over, and refuses the Nth
// hand-over (0: none).
class SmallWindow final : public p::PrinterPort {
 public:
  explicit SmallWindow(int refuse_at) : refuse_at_(refuse_at) { offer(window_, window_ + sizeof window_); }
  bool remote() const override { return false; }
  std::optional<p::HostAccount> finish() noexcept override { return std::nullopt; }
  std::string handed_over;
  std::string held() const { return bytes_between(window_, window_free()); }

 private:
  void overflow(std::uint8_t byte) override {
    if (++overflows_ == refuse_at_) throw p::Refusal(0x1F);
    handed_over += bytes_between(window_, window_free());
    offer(window_, window_ + sizeof window_);
    write_byte(byte);
  }
  std::uint8_t window_[8];
  int refuse_at_;
  int overflows_ = 0;
};

TEST(PrinterWindow, ARunServedTogetherIsTheRequestsOneByOne) {
  std::string bytes;
  for (int i = 0; i < 30; ++i) bytes += static_cast<char>('a' + i % 26);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t before = 0; before <= 8; ++before) {  // how full the window is
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      for (int refuse_at : {0, 1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << before << " held, " << n << " bytes, refused at " << refuse_at);
        SmallWindow together(refuse_at), one_by_one(refuse_at);
        for (std::size_t i = 0; i < before; ++i) {
          together.write_byte('.');
          one_by_one.write_byte('.');
        }
        std::size_t done = 0;
        bool refused = false;
        try {
          together.write_bytes(data, n, done);
        } catch (const p::Refusal&) {
          refused = true;
        }
        std::size_t answered = 0;
        try {
          for (; answered < n; ++answered) one_by_one.write_byte(data[answered]);
        } catch (const p::Refusal&) {
        }
        EXPECT_EQ(refused, answered < n);
        EXPECT_EQ(done, answered);
        EXPECT_EQ(together.handed_over, one_by_one.handed_over);
        EXPECT_EQ(together.held(), one_by_one.held());
      }
    }
  }
}

TEST(PrinterWindow, AStoppedSchedulerIsMetAtTheByteThatFindsTheWindowFull) {
  testing::Scratch scratch;
  ::chmod(scratch.root().c_str(), 0755);
  testing::PrivatePrintQueue queue(scratch.root() + "/queue");
  if (!queue.started()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << queue.why_not();
    GTEST_SKIP() << queue.why_not();
  }
  for (const auto& [name, value] : queue.env()) ::setenv(name.c_str(), value.c_str(), 1);
  {
    p::PosixServices os({.directory = scratch.dir(), .input_fd = -1, .terminal = ""});
    Channels ch(os);
    // 819 lines of 78 bytes and CR LF: 65,520 bytes, all in the print queue's window of 64 KB.
    for (int i = 0; i < 819; ++i) ch.print_line(std::string(78, 'x'));
    queue.stop();  // the scheduler is gone once it returns
    // Sixteen bytes still fit; the seventeenth finds the window full, and nobody to take it.
    EXPECT_EQ(testing::error_of([&] { ch.print_line(std::string(40, 'y')); }), 68);
    EXPECT_EQ(static_cast<int>(ch.printer_column()), 17);
    ch.close_all();
  }
  for (const auto& [name, value] : queue.env()) ::unsetenv(name.c_str());
}

}  // namespace
}  // namespace quarn
