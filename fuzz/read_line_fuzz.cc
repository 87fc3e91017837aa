// Line reading over any bytes: it ends, never gives more bytes than the file holds, never gives
// a line with a CR that ends it, and stops at the first end-of-file mark.
#include <cstdlib>
#include <fstream>
#include <string>

#include "channels/channels.h"
#include "fuzz/fenced_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quarn::fuzz::Sandbox sandbox;
  static quarn::fuzz::FencedServices os(sandbox);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(sandbox.dir() + "/quarnu.rep", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::size_t data_end = bytes.find('\x1a');
  if (data_end == std::string::npos) data_end = bytes.size();
  quarn::Channels channels(os);
  channels.open("quarnu.rep", 2, -1, quarn::Mode::read);
  std::size_t total = 0;
  std::size_t lines = 0;
  while (!channels.at_end(2)) {
    std::string line = channels.read_line(2);
    total += line.size();
    if (line.find('\0') != std::string::npos || line.find('\x1a') != std::string::npos) std::abort();
    // A CR belongs to a line only directly after an LF (or after such a CR).
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' && (i == 0 || (line[i - 1] != '\n' && line[i - 1] != '\r'))) std::abort();
    }
    if (++lines > data_end + 1) std::abort();
  }
  if (total > data_end) std::abort();
  channels.close_all();
  return 0;
}
