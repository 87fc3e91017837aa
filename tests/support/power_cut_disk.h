// An ext4 file system of a test's own on a loop device, for what a power cut does to a board:
// cut() takes what the disk holds at that moment (what the file system had written to the
// device; whatever it still held in memory is lost, as in a power cut), and mounts that again
// where it was, on another loop device, as a disk that comes back after a reboot under another
// device number. Root only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace quarn::testing {

class PowerCutDisk {
 public:
  // Mounts a new file system on dir (which must exist and be empty); nullptr where that cannot
  // be done (not root, no loop devices).
  static std::unique_ptr<PowerCutDisk> mount(const std::string& dir);
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  // The power cut and the reboot; false where the disk could not be had back.
  bool cut();
  // The device number the mounted file system has now.
  dev_t device() const;

 private:
  explicit PowerCutDisk(std::string dir, std::string images) : dir_(std::move(dir)), images_(std::move(images)) {}
  bool attach(const std::string& image);

  std::string dir_;
  std::string images_;  // a tmpfs for the images
  std::string loop_;    // the loop device mounted on dir
  int generation_ = 0;
};

}  // namespace quarn::testing
