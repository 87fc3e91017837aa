// The printer's handles: "LPT1" as the system gives it, and for the printer channel only a
// character device.
#include "channels/printer.h"

#include "channels/channel.h"
#include "channels/open_handle.h"

namespace quarn {

platform::Handle Printer::open() {
  try {
    return printer_.open_printer();
  } catch (const platform::Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const platform::CriticalFailure& c) {
    throw Error(err::device_unavailable).because(c.account());
  }
}

platform::Handle Printer::open_for_channel() {
  OpenHandle handle(requests_, open());
  std::uint16_t bits = 0;
  try {
    bits = handles_.device_info(handle.get());
  } catch (...) {
  }
  if ((bits & platform::device_bits::character_device) == 0) {
    throw Error(err::device_unavailable).because({"", 0, "", "the printer is no character device"});
  }
  try {
    handles_.set_device_info(handle.get(), with_raw_mode(bits));
  } catch (...) {
  }
  // Whether the machine has the port or a network printer is the platform's own check: it hands
  // out a printer only where a print queue or the parallel port is there to take the bytes.
  return handle.release();
}

}  // namespace quarn
