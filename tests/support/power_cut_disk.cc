#include "support/power_cut_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/process.h"

namespace quarn::testing {

namespace {

// What a command printed on its standard output, without the last line end; "" on a failure.
std::string output_of(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::unique_ptr<PowerCutDisk> PowerCutDisk::mount(const std::string& dir) {
  if (::geteuid() != 0) return nullptr;
  std::string images = dir + ".images";
  if (::mkdir(images.c_str(), 0700) != 0) return nullptr;
  if (::mount("tmpfs", images.c_str(), "tmpfs", 0, "size=512m,mode=0700") != 0) {
    ::rmdir(images.c_str());
    return nullptr;
  }
  std::unique_ptr<PowerCutDisk> disk(new PowerCutDisk(dir, images));
  std::string image = images + "/disk0.img";
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  bool sized = ::ftruncate(fd, 64 << 20) == 0;
  ::close(fd);
  // With its journal, as a board's disk has it: a cut is recovered by replaying it.
  if (!sized || !run_tool({"mkfs.ext4", "-q", "-F", "-E", "nodiscard", image}) || !disk->attach(image)) return nullptr;
  ::chmod(dir.c_str(), 0755);
  return disk;
}

bool PowerCutDisk::attach(const std::string& image) {
  std::string loop = output_of("losetup --find --show '" + image + "'");
  if (loop.empty() || !run_tool({"mount", loop, dir_})) return false;
  loop_ = loop;
  return true;
}

bool PowerCutDisk::cut() {
  // What the device holds now: the image as the loop device has written it, read while the
  // file system is still mounted, so that nothing it holds in memory reaches it first.
  std::string was = images_ + "/disk" + std::to_string(generation_) + ".img";
  std::string now = images_ + "/disk" + std::to_string(++generation_) + ".img";
  if (!run_tool({"cp", "--sparse=always", was, now})) return false;
  std::string old_loop = loop_;
  // Attached before the old one goes, so that it cannot get the old number back.
  std::string loop = output_of("losetup --find --show '" + now + "'");
  if (loop.empty()) return false;
  ::umount2(dir_.c_str(), MNT_DETACH);
  run_tool({"losetup", "-d", old_loop});
  std::remove(was.c_str());
  if (!run_tool({"mount", loop, dir_})) return false;
  loop_ = loop;
  return true;
}

dev_t PowerCutDisk::device() const {
  struct stat st {};
  return ::stat(dir_.c_str(), &st) == 0 ? st.st_dev : 0;
}

PowerCutDisk::~PowerCutDisk() {
  ::umount2(dir_.c_str(), MNT_DETACH);
  if (!loop_.empty()) run_tool({"losetup", "-d", loop_});
  ::umount2(images_.c_str(), MNT_DETACH);
  ::rmdir(images_.c_str());
}

}  // namespace quarn::testing
