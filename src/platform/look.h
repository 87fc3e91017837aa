// What a name stands for, looked at without opening it for writing or changing anything.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_id.h"

namespace quarn::platform {

// What a name stands for, looked at without opening it for writing or changing anything: what a
// run would meet there.
struct Look {
  // missing: the name is free in its directory; no_path: a directory on its way is missing;
  // refused: the way there is not one a run takes (a link or a directory that another account
  // controls), `why` saying so.
  enum class Kind : std::uint8_t { missing, no_path, file, directory, device, other, refused };
  Kind kind = Kind::missing;
  // Whether a run could open it for writing: a file without the read-only attribute that the
  // host lets this process write, a device that it may write; for a missing one, whether its
  // directory would take a new file.
  bool writable = false;
  std::uint64_t size = 0;  // a file's bytes
  FileId id;               // a file's identity, as file_id answers it
  std::string path;        // the host's name for what was looked at
  std::string why;         // refused: the reason
};

}  // namespace quarn::platform
