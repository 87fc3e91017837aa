// A disk that fills: a small tmpfs mounted for the test when the tests run as root, else
// nothing (the caller falls back to a file-size limit).
#pragma once

#include <memory>
#include <string>

namespace quarn::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on dir (which must exist and be empty); nullptr where that fails.
  static std::unique_ptr<SmallDisk> mount(const std::string& dir, std::size_t bytes);
  ~SmallDisk();
  // Fills all free space but `leave` bytes with a file of the given name.
  void fill(const std::string& filler, std::size_t leave) const;

 private:
  explicit SmallDisk(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

}  // namespace quarn::testing
