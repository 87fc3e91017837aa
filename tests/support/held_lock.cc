/*
 * Takes an exclusive lock on a whole file in this process, or has a child process hold one. A
 * HeldLock lasts as long as its open descriptor, so closing that is the release. LockHolderProcess
 * starts a command, waits for it to say that it holds the lock, and ends its input to have it let
 * go.
 */
#include "support/held_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::testing {

HeldLock::HeldLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // Zeroed: l_len 0 reaches to the end of the file however long it grows, and the OFD commands
  // require l_pid to be 0.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_OFD_SETLKW, &whole) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

void HeldLock::let_go() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool HeldLock::held_by_another(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // F_OFD_GETLK overwrites whole with a lock that conflicts, or sets l_type to F_UNLCK when there
  // is none. A HeldLock in this same process conflicts too, since it has an open file description
  // of its own.
  bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

LockHolderProcess::LockHolderProcess(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int input[2], output[2];
  // Close-on-exec keeps input[1] out of the command, which would otherwise hold its own input open
  // and not see it end. The copies that dup2 makes do not carry the flag.
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  input_ = input[1];
  char said[8] = {};
  std::size_t got = 0;
  while (got < 5) {
    ssize_t n = ::read(output[0], said + got, 5 - got);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  ::close(output[0]);
  held_ = pid_ > 0 && std::string(said, got) == "held\n";
}

void LockHolderProcess::let_go() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  held_ = false;
}

}  // namespace quarn::testing
