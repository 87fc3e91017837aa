#include "support/small_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "support/prerequisite.h"

namespace quarn::testing {

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::string& dir, std::size_t bytes, std::string* why) {
  if (::geteuid() != 0) {
    if (why) *why = "a small disk (a tmpfs mounted for the test) needs root";
    return nullptr;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    if (why) *why = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(dir));
}

SmallDisk::~SmallDisk() { ::umount2(dir_.c_str(), MNT_DETACH); }

void SmallDisk::fill(const std::string& filler, std::size_t leave) const {
  struct statvfs st {};
  ::statvfs(dir_.c_str(), &st);
  std::size_t free_bytes = st.f_bavail * st.f_frsize;
  if (free_bytes <= leave) return;
  std::ofstream out(dir_ + "/" + filler, std::ios::binary);
  out << std::string(free_bytes - leave, '\0');
}

void small_disk_missing(const std::string& why) {
  if (prerequisites_required()) GTEST_FAIL() << "missing prerequisite: " << why;
  std::cout << "note: " << why << "; a file-size limit stands in for the full disk\n";
}

}  // namespace quarn::testing
