/*
 * Gives a test a temporary directory with capture files for its output and errors, and a
 * pseudo-terminal whose master side a thread drains into memory. The reader thread appends under
 * the mutex and signals; printed sends a mark down the same line and waits on that signal until
 * the mark turns up.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/patience.h"

namespace quarn::testing {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does, so Scratch::read
// asks exists first.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing here brings out a write error that the buffer could otherwise hold back until the
  // destructor.
  return static_cast<bool>(out.flush());
}

void sync_file_system(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

Scratch::Scratch(const std::string& board) {
  std::string base = (fs::temp_directory_path() / "quarn-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so base holds the real name afterwards.
  if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = base;
  dir_ = root_ + "/" + board;
  fs::create_directories(dir_);
  console_ = root_ + "/console.out";
  console_fd_ = ::open(console_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  errors_ = root_ + "/errors.out";
  errors_fd_ = ::open(errors_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

Scratch::~Scratch() {
  if (console_fd_ >= 0) ::close(console_fd_);
  if (errors_fd_ >= 0) ::close(errors_fd_);
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(root_, ec)) {
    // A test may have taken permissions away. A directory gets them back before the iterator steps
    // into it, and remove_all needs them to delete its entries.
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

void Scratch::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::optional<std::string> Scratch::read(const std::string& name) const {
  if (!exists(name)) return std::nullopt;
  return file_bytes(path(name));
}

bool Scratch::exists(const std::string& name) const {
  struct stat st {};
  // lstat does not follow links, so a dangling one still counts as existing.
  return ::lstat(path(name).c_str(), &st) == 0;
}

void Scratch::chmod(const std::string& name, unsigned mode) const { ::chmod(path(name).c_str(), mode); }

void Scratch::mkdir(const std::string& name) const { fs::create_directories(path(name)); }

std::string Scratch::console() const { return file_bytes(console_); }

std::string Scratch::errors() const { return file_bytes(errors_); }

PrinterPty::PrinterPty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
  device_ = ::ptsname(master_);
  keeper_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Raw mode passes bytes through unchanged; output processing could turn LF into CR LF.
  struct termios raw {};
  ::tcgetattr(keeper_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(keeper_, TCSANOW, &raw);
  reader_ = std::thread([this] {
    char buffer[4096];
    while (!stop_) {
      struct pollfd p {
        master_, POLLIN, 0
      };
      // The 20 ms limit brings the loop back to stop_ even when nothing is printed.
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  });
}

PrinterPty::~PrinterPty() {
  stop_ = true;
  // The reader polls master_, so it has to end before the descriptors are closed.
  reader_.join();
  ::close(keeper_);
  ::close(master_);
}

std::string PrinterPty::printed() {
  // A mark sent down the same line behind whatever was printed: once it has come through, so
  // has every byte before it.
  std::string mark = "\x1b[printed " + std::to_string(++marks_) + "]";
  if (::write(keeper_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) {
    throw std::runtime_error("the printer's mark could not be sent");
  }
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t at = std::string::npos;
  // wait_for gives up the mutex while it sleeps, so the reader can append. Each search covers the
  // whole of bytes_, so a mark split over two reads is still found.
  if (!arrived_.wait_for(lock, kPatience, [&] { return (at = bytes_.find(mark)) != std::string::npos; })) {
    throw std::runtime_error("the printer's mark never came through");
  }
  // Only the mark goes; the output stays, so a later call answers with it again.
  bytes_.erase(at, mark.size());
  return bytes_;
}

}  // namespace quarn::testing
