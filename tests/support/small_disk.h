// A disk that fills: a small tmpfs mounted for the test when the tests run as root, else
// nothing (the caller falls back to a file-size limit where prerequisites are not required).
#pragma once

#include <memory>
#include <string>

namespace quarn::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on dir (which must exist and be empty); nullptr where that fails,
  // with the reason in `why`.
  static std::unique_ptr<SmallDisk> mount(const std::string& dir, std::size_t bytes, std::string* why = nullptr);
  ~SmallDisk();
  // Fills all free space but `leave` bytes with a file of the given name.
  void fill(const std::string& filler, std::size_t leave) const;

 private:
  explicit SmallDisk(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// For a test that stands in for a small disk when it cannot have one: fails where prerequisites
// are required (use it inside ASSERT_NO_FATAL_FAILURE), else says what the test does instead.
void small_disk_missing(const std::string& why);

}  // namespace quarn::testing
