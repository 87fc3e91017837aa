// Programs that write the pending report as a board's logon program would, each in a process of
// its own: a line at a time (open, append, close), several lines while the file stays open, a
// line in two pieces; with or without the writers' lock (flock, and a look that the file locked
// is still quarnu.rep). Every line says which writer wrote it and in what order, and each writer
// counts the lines it has written whole where the test can see them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::testing {

enum class WriterKind { per_line, keep_open, two_pieces };

struct WriterSpec {
  int id = 0;  // 0 to 63
  WriterKind kind = WriterKind::per_line;
  bool locked = false;
  int lines = 100;         // in all
  int pause_us = 1000;     // at most, between lines and between the two pieces of one
  int lines_per_open = 1;  // keep_open: at most this many lines each time it opens the file
  std::uint32_t seed = 1;
};

// Writer w's line number s, without its line end: 20 to 70 bytes.
std::string registrant_line(int writer, int seq);

class Writers {
 public:
  explicit Writers(std::string board);
  ~Writers();
  Writers(const Writers&) = delete;
  Writers& operator=(const Writers&) = delete;

  void start(const WriterSpec& plan);
  // Lines that writer has written whole so far.
  int written(int writer) const;
  std::vector<int> written_all() const;
  // Waits for every writer to have written all its lines.
  void wait();
  const std::vector<WriterSpec>& specs() const { return specs_; }

 private:
  std::string board_;
  volatile int* counts_ = nullptr;  // in memory shared with the writers, 64 entries
  std::vector<pid_t> pids_;
  std::vector<WriterSpec> specs_;
};

}  // namespace quarn::testing
