// The real POSIX services in a scratch directory, fenced in: a name outside that directory, or
// a device name, is refused as a missing path before the host sees it, so that a fuzzer opening
// any name cannot touch the rest of the machine.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos_names.h"
#include "platform/posix/posix_services.h"

namespace quarn::fuzz {

class Sandbox final {
 public:
  // board: the directory to stand in, below a fresh scratch directory; empty: that one itself.
  explicit Sandbox(const std::string& board = "") {
    std::string base = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
    root_ = ::mkdtemp(base.data());
    dir_ = board.empty() ? root_ : root_ + "/" + board;
    std::filesystem::create_directories(dir_);
    services_ = std::make_unique<platform::PosixServices>(platform::PosixOptions{.directory = dir_,
                                                                                 .input_fd = -1,
                                                                                 .output_fd = -1,
                                                                                 .terminal = "",
                                                                                 .parallel_port = "",
                                                                                 .print_scheduler = false});
    prefix_ = "C:\\" + services_->current_directory(3) + "\\";
  }
  ~Sandbox() { std::filesystem::remove_all(root_); }

  const std::string& dir() const { return dir_; }
  // The current directory's canonical form, "C:\...", without a separator at the end.
  std::string canonical_dir() const { return prefix_.substr(0, prefix_.size() - 1); }
  platform::PosixServices& posix() { return *services_; }

  // Whether the services may be given this canonical name.
  bool allowed(const std::string& canonical) const {
    if (canonical.compare(0, prefix_.size(), prefix_) != 0) return false;
    std::string rest = canonical.substr(prefix_.size());
    if (rest.find_first_of("\\/") != std::string::npos) return false;  // the directory itself only
    return platform::reserved_device(rest).empty();
  }

  void empty() {
    for (auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
  }

 private:
  std::string root_;
  std::string dir_;
  std::string prefix_;
  std::unique_ptr<platform::PosixServices> services_;
};

}  // namespace quarn::fuzz
