/*
 * Mounts small file systems over a test's directory and makes them run out of bytes, of entries,
 * or of the store beneath them. Both factories answer nullptr without root or when a step fails,
 * and mounted_ tells the destructor whether the directory itself has a mount to take down. A
 * late-full disk has three layers: a tmpfs, a sparse image on it, and an ext4 file system mounted
 * from that image through a loop device.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "support/prerequisite.h"
#include "support/process.h"

namespace quarn::testing {

namespace {

// A failed statvfs counts as no room at all, so fill then writes nothing.
std::size_t free_bytes(const std::string& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return st.f_bavail * st.f_frsize;
}

void write_zeros(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, '\0');
}

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::string& dir, std::size_t bytes, std::size_t inodes) {
  if (::geteuid() != 0) return nullptr;
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<SmallDisk> disk(new SmallDisk(dir));
  disk->mounted_ = true;
  return disk;
}

std::unique_ptr<SmallDisk> SmallDisk::mount_late_full(const std::string& dir, std::size_t backing) {
  if (::geteuid() != 0) return nullptr;
  std::string under = dir + ".backing";
  if (::mkdir(under.c_str(), 0700) != 0) return nullptr;
  std::string options = "size=" + std::to_string(backing) + ",mode=0700";
  if (::mount("tmpfs", under.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
  // From here on the destructor takes the backing store down again.
  std::unique_ptr<SmallDisk> disk(new SmallDisk(dir, under));
  std::string image = under + "/disk.img";
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // Sets the length to 67,108,864 bytes without writing any, so the image fits on a much smaller
  // backing.
  bool sized = ::ftruncate(fd, 64 << 20) == 0;
  ::close(fd);
  if (!sized) return nullptr;
  // No journal, nothing zeroed ahead: only the blocks written since take room in the backing.
  if (!run_tool({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-E", "nodiscard,lazy_itable_init=1", image})) {
    return nullptr;
  }
  if (!run_tool({"mount", "-o", "loop", image, dir})) return nullptr;
  ::chmod(dir.c_str(), 0755);
  // Set only once dir carries the mount: after an earlier return the destructor takes down the
  // backing alone.
  disk->mounted_ = true;
  return disk;
}

SmallDisk::~SmallDisk() {
  // The upper disk goes first, since its loop device keeps the image in the backing open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  if (!backing_.empty()) {
    ::umount2(backing_.c_str(), MNT_DETACH);
    ::rmdir(backing_.c_str());
  }
}

void SmallDisk::fill(const std::string& filler, std::size_t leave) const {
  std::size_t free = free_bytes(dir_);
  // The sizes are unsigned: 4096 free with 8192 to leave would wrap round to a huge filler.
  if (free <= leave) return;
  write_zeros(dir_ + "/" + filler, free - leave);
}

void SmallDisk::use_up_entries() const {
  for (int n = 0; n < 100000; ++n) {
    std::string name = dir_ + "/entry-" + std::to_string(n);
    // With O_EXCL each success is a new entry; a name already there ends the loop like a full
    // disk.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::close(fd);
  }
}

bool SmallDisk::make_read_only() const {
  return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::fill_backing() const {
  // The sync comes before the filler, while blocks that ext4 still holds in memory can find room
  // in the backing.
  int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  write_zeros(backing_ + "/filler", free_bytes(backing_));
}

void small_disk_missing() {
  if (prerequisites_required()) GTEST_FAIL() << "missing prerequisite: " << kNeedsRoot;
  std::cout << "note: " << kNeedsRoot << "; a file-size limit stands in for the full disk\n";
}

}  // namespace quarn::testing
