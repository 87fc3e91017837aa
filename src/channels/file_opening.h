// The requests that open a channel's file or device, and what their refusals mean: a missing
// file made where the mode makes one, else the opening's error number; and what the opened
// file turns out to be (a character device, set to raw mode). The channel that gets the handle
// is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channels/channel.h"
#include "channels/requests.h"
#include "platform/file_services.h"
#include "platform/handle_services.h"

namespace quarn {

class FileOpening {
 public:
  // handles: the close of a file made and the device bits.
  FileOpening(platform::FileServices& files, platform::HandleServices& handles, const Requests& requests)
      : files_(files), handles_(handles), requests_(requests) {}

  // The file of that canonical name opened in the mode. made: set when the file was not there
  // and the opening made it. No handle is open after a failure.
  platform::Handle open(const std::string& canonical, Mode mode, bool& made);
  // What open would raise for the file, found by the same steps without opening anything for
  // writing or making anything (--check): nothing where it would open.
  void probe(const std::string& canonical, Mode mode);
  // A device of the device form under the system's own name for it: 68 when it cannot be had.
  platform::Handle open_device(const char* host, Mode mode);
  // The file of that canonical name opened again by its name, for reading and writing, to put
  // back what appending changed there: 76 or 53 where it or a directory on its way is gone, by
  // the sharing rule where it is refused, else 75.
  platform::Handle open_to_put_back(const std::string& canonical);
  // What the system says the opened file is: its device bits, 0 for a file and where it does not
  // answer.
  std::uint16_t device_bits(platform::Handle handle) const;
  // The character device of that canonical name, opened on the handle, set to raw mode: 57
  // (Device I/O error) when it refuses.
  void set_raw_mode(platform::Handle handle, std::uint16_t bits, const std::string& canonical) const;

 private:
  // probing: each request asked as the services' probe (answering -1 for a handle).
  platform::Handle open_as(const std::string& canonical, Mode mode, bool& made, bool probing);
  platform::Handle request(const std::string& canonical, platform::Access access, bool probing);
  platform::Handle after_refusal(const std::string& canonical, Mode mode, std::uint8_t code, bool& made, bool probing);
  platform::Handle create(const std::string& canonical, Mode mode, bool& made, bool probing);

  platform::FileServices& files_;
  platform::HandleServices& handles_;
  const Requests& requests_;
};

}  // namespace quarn
