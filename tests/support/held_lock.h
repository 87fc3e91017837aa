// Another run's hold on a board or an archive, as a test makes it: the lock that a run takes on
// the file beside the pending report (quarnu.rep.lock) or beside the archive (an exclusive open
// file description lock on the whole file), made where it is missing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarn::testing {

class HeldLock {
 public:
  // Holds the lock on the file at path, waiting for it.
  explicit HeldLock(const std::string& path);
  ~HeldLock() { let_go(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return fd_ >= 0; }
  void let_go();
  // Whether anyone else holds it (asked without taking it).
  static bool held_by_another(const std::string& path);

 private:
  int fd_ = -1;
};

// The same lock held by a process of its own (the hold-lock tool), as another program would; or
// a command of its own that says "held" once it holds a lock and lets go when its standard input
// ends (flock(1) running cat, as a sysop's job holds the board).
class LockHolderProcess {
 public:
  explicit LockHolderProcess(const std::string& path) : LockHolderProcess(std::vector<std::string>{HOLD_LOCK, path}) {}
  explicit LockHolderProcess(const std::vector<std::string>& command);
  ~LockHolderProcess() { let_go(); }
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  bool held() const { return held_; }
  pid_t process() const { return pid_; }
  void let_go();

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // its standard input: closed, it lets go
  bool held_ = false;
};

}  // namespace quarn::testing
