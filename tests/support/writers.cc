/*
 * Forks processes that append numbered lines to quarnu.rep while the test runs, and follows them
 * through counters in a shared mapping. start prepares path and lines, then forks; the child
 * opens, writes and closes until its lines are done and leaves through _exit. The parent reads the
 * counters at any time, and wait or the destructor reaps the children.
 */
#include "support/writers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

namespace quarn::testing {

namespace {

constexpr int kMostWriters = 64;

// Sleeps 0 to most_us microseconds, both ends included. The generator steps even when no pause is
// wanted. Its low bits repeat soonest, so they are shifted away.
void pause_for(std::uint32_t& rng, int most_us) {
  rng = rng * 1664525u + 1013904223u;
  if (most_us <= 0) return;
  long us = static_cast<long>((rng >> 8) % static_cast<std::uint32_t>(most_us + 1));
  timespec t{us / 1000000, us % 1000000 * 1000};
  // An interrupted nanosleep leaves the remaining time in t, so the next pass sleeps only the
  // rest.
  while (nanosleep(&t, &t) != 0) {
  }
}

void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, bytes, n);
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test.
    if (done <= 0) _exit(3);
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
}

// The writer's whole life, in the child: only system calls, on lines made before the fork.
[[noreturn]] void run_writer(const WriterSpec& plan, const std::string& path, const std::vector<std::string>& lines,
                             volatile int* count) {
  // Mixing in the id gives writers that share a seed different sequences.
  std::uint32_t rng = plan.seed * 2654435761u + static_cast<std::uint32_t>(plan.id);
  int seq = 0;
  while (seq < plan.lines) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) _exit(2);
    if (plan.locked) {
      ::flock(fd, LOCK_EX);
      // The file locked may have been taken away meanwhile: then it is the next one's turn.
      struct stat mine {
      }, named{};
      if (::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
          mine.st_dev != named.st_dev) {
        ::close(fd);
        // Closing dropped the lock, and seq has not moved, so the same line is tried again on a
        // newly opened file.
        continue;
      }
    }
    rng = rng * 1664525u + 1013904223u;
    // With lines_per_open 3 this gives 1 to 3 lines. It is a divisor, so keep_open needs at least
    // 1.
    int n = plan.kind == WriterKind::keep_open
                ? 1 + static_cast<int>((rng >> 8) % static_cast<std::uint32_t>(plan.lines_per_open))
                : 1;
    for (int i = 0; i < n && seq < plan.lines; ++i) {
      const std::string& line = lines[static_cast<std::size_t>(seq)];
      // A 45-byte line goes out as 22 and 23 bytes. Without the lock, another writer's append can
      // land between them.
      if (plan.kind == WriterKind::two_pieces) {
        std::size_t half = line.size() / 2;
        write_all(fd, line.data(), half);
        pause_for(rng, plan.pause_us);
        write_all(fd, line.data() + half, line.size() - half);
      } else {
        write_all(fd, line.data(), line.size());
      }
      *count = ++seq;
      if (plan.kind == WriterKind::keep_open) pause_for(rng, plan.pause_us);
    }
    ::close(fd);
    pause_for(rng, plan.pause_us);
  }
  _exit(0);
}

}  // namespace

std::string registrant_line(int writer, int seq) {
  char head[32];
  std::snprintf(head, sizeof head, "W%02d %06d Registrant ", writer, seq);
  std::string line = head;
  line.append(static_cast<std::size_t>(seq * 7 % 44), static_cast<char>('a' + seq % 26));
  return line + ", Town";
}

Writers::Writers(std::string board) : board_(std::move(board)) {
  // MAP_SHARED keeps these pages common across fork; in a private mapping the children's counts
  // would stay their own.
  void* shared = ::mmap(nullptr, sizeof(int) * kMostWriters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap");
  counts_ = static_cast<volatile int*>(shared);
}

Writers::~Writers() {
  // All are killed before any is waited for, so none writes on while another is reaped.
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  ::munmap(const_cast<int*>(counts_), sizeof(int) * kMostWriters);
}

void Writers::start(const WriterSpec& plan) {
  // The id indexes counts_, so it must stay within the mapping.
  if (plan.id < 0 || plan.id >= kMostWriters) throw std::runtime_error("writer id");
  std::vector<std::string> lines;
  for (int s = 0; s < plan.lines; ++s) lines.push_back(registrant_line(plan.id, s) + "\r\n");
  std::string path = board_ + "/quarnu.rep";
  // Cleared before the fork, so it cannot wipe out a count the child has already made.
  counts_[plan.id] = 0;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  // run_writer does not return, so only the parent goes on to record the pid.
  if (pid == 0) run_writer(plan, path, lines, counts_ + plan.id);
  pids_.push_back(pid);
  specs_.push_back(plan);
}

int Writers::written(int writer) const { return counts_[writer]; }

std::vector<int> Writers::written_all() const {
  std::vector<int> out(kMostWriters, 0);
  for (int w = 0; w < kMostWriters; ++w) out[static_cast<std::size_t>(w)] = counts_[w];
  return out;
}

void Writers::wait() {
  for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  // Reaped pids may be reused by the system, so the destructor must not find them here and signal
  // them.
  pids_.clear();
}

}  // namespace quarn::testing
