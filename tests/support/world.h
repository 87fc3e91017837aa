// A whole QUARN world for one test: a scratch BBS directory, the real POSIX services standing in
// it, the fault-injecting wrapper around them, a printer that keeps what it prints, and a fixed
// date (12-23-2026).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/scratch.h"

namespace quarn::testing {

inline constexpr const char* kToday = "12-23-2026";

struct World {
  // adjust: changes to the services' options (the waits, for instance) before they start.
  explicit World(bool with_printer = true, const std::function<void(platform::PosixOptions&)>& adjust = {});

  // The whole program over the wrapper; answers its exit status.
  int run(const std::string& tail = "");
  std::string printed() { return printer ? printer->printed() : std::string(); }
  std::string log() const { return scratch.read("process.log").value_or("<none>"); }
  std::string dos_dir() const;  // the BBS directory as DOS text, "TMP\...\BBS"

  Scratch scratch;
  std::unique_ptr<PrinterPty> printer;
  std::unique_ptr<platform::PosixServices> posix;
  std::unique_ptr<FaultServices> os;
};

}  // namespace quarn::testing
