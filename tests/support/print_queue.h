// The private print scheduler with its raw queue "quarn", for the duration of a test.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarn::testing {

class PrivatePrintQueue {
 public:
  explicit PrivatePrintQueue(const std::string& dir);
  ~PrivatePrintQueue();

  bool started() const { return started_; }
  const std::string& why_not() const { return why_not_; }
  // CUPS_SERVER and PRINTER for the program.
  std::map<std::string, std::string> env() const;
  // Waits until `jobs` jobs have reached the printer; answers every byte printed so far.
  std::string printed(int jobs, int timeout_ms = 30000) const;
  int jobs_done() const;
  // Waits until the scheduler has no job left to send (at most timeout_ms), then answers how many
  // jobs it has ever taken, sent or not. A run has handed its job over by the time it ends, so
  // "no job" is known at once, however slow the scheduler is; and a job that was taken has reached
  // the printer (jobs_done) when this returns, unless it failed there.
  int jobs_taken(int timeout_ms = 30000) const;
  // Every job printed so far, one string each, in the order they were printed.
  std::vector<std::string> jobs() const;
  // Waits until `jobs` jobs have been printed and then nothing more has arrived for quiet_ms.
  std::vector<std::string> settled_jobs(int jobs, int quiet_ms = 300, int timeout_ms = 30000) const;
  void stop();

 private:
  std::string dir_;
  bool started_ = false;
  std::string why_not_;
};

}  // namespace quarn::testing
