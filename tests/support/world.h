// A whole QUARN world for one test: a scratch BBS directory, the real POSIX services standing in
// it, the fault-injecting wrapper around them, a printer that keeps what it prints, and a fixed
// date (12-23-2026).
#pragma once

#if defined(_WIN32)
#include "support/win32_world.h"  // the Windows build's world, in tests/windows/support/
#else

#include <functional>
#include <memory>
#include <string>

#include "platform/posix/posix_services.h"
#include "support/fault_services.h"
#include "support/scratch.h"
#include "support/small_disk.h"

namespace quarn::testing {

inline constexpr const char* kToday = "12-23-2026";

struct World {
  // board: the BBS directory's path below the scratch root; adjust: changes to the services'
  // options (the waits, for instance) before they start.
  explicit World(bool with_printer = true, const std::string& board = "bbs",
                 const std::function<void(platform::PosixOptions&)>& adjust = {});
  World(bool with_printer, const std::function<void(platform::PosixOptions&)>& adjust)
      : World(with_printer, "bbs", adjust) {}

  // New services over the same options: for a disk mounted on the BBS directory after the
  // world was made, since the services keep the directory they started in.
  void restart();

  // The whole program over the wrapper; answers its exit status.
  int run(const std::string& tail = "");
  std::string printed() { return printer ? printer->printed() : std::string(); }
  std::string log() const { return scratch.read("process.log").value_or("<none>"); }
  std::string dos_dir() const;  // the BBS directory as DOS text, "TMP\...\BBS"

  Scratch scratch;
  std::unique_ptr<SmallDisk> disk;  // a disk of its own mounted on the BBS directory, if any
  std::unique_ptr<PrinterPty> printer;
  platform::PosixOptions options;
  std::unique_ptr<platform::PosixServices> posix;
  std::unique_ptr<FaultServices> os;
};

}  // namespace quarn::testing

#endif  // the POSIX world
