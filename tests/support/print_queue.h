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
  std::string printed(int jobs, int timeout_ms = 120000) const;
  int jobs_done() const;
  // How many jobs the scheduler has ever taken, sent or not, once it has settled (below). A run
  // has handed its job over by the time it ends, so "no job" is known at once, however slow the
  // scheduler is. Call it when no run is under way.
  int jobs_taken(int timeout_ms = 120000) const;
  // Every job printed so far, one string each, in the order they were printed.
  std::vector<std::string> jobs() const;
  // Every job printed, as jobs() answers them, once the scheduler has settled: it holds no job
  // that it is still to print, and the catcher has every job that it completed. Call it when no
  // run is under way: a job still waiting for its document then belongs to a run that was
  // killed while printing, and is never printed.
  std::vector<std::string> settled_jobs(int timeout_ms = 120000) const;
  // Ends the scheduler and its printer; both are gone once it returns.
  void stop();

 private:
  // Waits until the scheduler has settled, at most timeout_ms; a scheduler that does not fails
  // the test. Answers how many jobs it has taken.
  int settle(int timeout_ms) const;

  std::string dir_;
  bool started_ = false;
  std::string why_not_;
};

}  // namespace quarn::testing
