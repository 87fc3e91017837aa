#include "support/small_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quarn::testing {

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::string& dir, std::size_t bytes) {
  if (::geteuid() != 0) return nullptr;
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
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

}  // namespace quarn::testing
