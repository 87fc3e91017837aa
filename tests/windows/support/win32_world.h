// A whole QUARN world for one test, in the Windows build: a scratch BBS directory made the
// process's current one (each test runs in a process of its own), the real Win32 services
// standing in it, the fault-injecting wrapper around them, a printer device that is a file of
// the scratch directory, standard output a file there too, no standard input, and a fixed date
// (12-23-2026). The
// tests that need nothing of the host but a world include "support/world.h", which gives this
// one in the Windows build.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/win32_services.h"
#include "support/fault_services.h"
#include "support/scratch.h"

namespace quarn::testing {

inline constexpr const char* kToday = "12-23-2026";

struct World {
  explicit World(bool with_printer = true, const std::string& board = "bbs");
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // New services over the same options.
  void restart();

  // The whole program over the wrapper; answers its exit status.
  int run(const std::string& tail = "");
  std::string printed() const;
  std::string log() const { return scratch.read("process.log").value_or("<none>"); }
  std::string dos_dir() const;  // the BBS directory as DOS text

  Scratch scratch;
  std::string printer_file;  // what stands in for LPT1; empty: no printer
  platform::win32::Win32Options options;
  std::unique_ptr<platform::win32::Win32Services> win32;
  std::unique_ptr<FaultServices> os;

 private:
  std::wstring saved_directory_;
  void* output_ = nullptr;  // the HANDLE of the console's file
  void* errors_ = nullptr;  // the HANDLE of standard error's file
};

}  // namespace quarn::testing
