// Opening any name in any mode: it opens, or fails with one of the opening's error numbers, and
// leaves no channel behind when it fails.
#include <cstdlib>
#include <string>

#include "channels/channels.h"
#include "fuzz/fenced_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quarn::fuzz::Sandbox sandbox;
  static quarn::fuzz::FencedServices os(sandbox);
  if (size < 1) return 0;
  static constexpr quarn::Mode kModes[] = {quarn::Mode::read, quarn::Mode::write, quarn::Mode::append};
  // The first byte picks the mode and the rest is the name: a first byte of 4 gives 4 % 3 = 1,
  // write. A single byte tests the empty name.
  quarn::Mode mode = kModes[data[0] % 3];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    quarn::Channels channels(os);
    try {
      channels.open(name, 1, -1, mode);
      if (channels.channel(1) == nullptr) std::abort();
      if (mode != quarn::Mode::read) {
        channels.select(1);
        channels.write_line("x");
      }
      channels.close_all();
    } catch (const quarn::Error& e) {
      switch (e.number()) {
        case 5:
        case 7:
        case 52:
        case 53:
        case 54:
        case 55:
        case 57:
        case 61:
        case 63:
        case 64:
        case 67:
        case 68:
        case 70:
        case 75:
        case 76:
        case 80: break;
        default: std::abort();
      }
      // Only 61 may leave the channel there, as the writing after a successful open can raise it
      // too.
      if (channels.channel(1) != nullptr && e.number() != 61) std::abort();
    }
  }
  // The sandbox outlives the call, so a file left by this input would change what the next one
  // finds. The channels are already destroyed here.
  sandbox.empty();
  return 0;
}
