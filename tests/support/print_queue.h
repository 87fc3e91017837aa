// The private print scheduler with its raw queue "quarn", for the duration of a test, and on
// request its PDF queue "PDF", which renders text as a printer with a driver does.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarn::testing {

class PrivatePrintQueue {
 public:
  // with_pdf: the scheduler also has the queue "PDF" (where the machine allows it: has_pdf()),
  // which writes each job as a PDF file into pdf_dir().
  explicit PrivatePrintQueue(const std::string& dir, bool with_pdf = false);
  ~PrivatePrintQueue();

  bool started() const { return started_; }
  const std::string& why_not() const { return why_not_; }
  bool has_pdf() const { return why_no_pdf_.empty(); }
  const std::string& why_no_pdf() const { return why_no_pdf_; }
  std::string pdf_dir() const { return dir_ + "/pdf"; }
  // The socket, for CUPS_SERVER.
  std::string socket() const { return dir_ + "/cups.sock"; }
  // CUPS_SERVER and PRINTER for the program.
  std::map<std::string, std::string> env() const;
  // Waits until `jobs` jobs have reached the printer; answers every byte printed so far.
  std::string printed(int jobs, int timeout_ms = 120000) const;
  int jobs_done() const;
  // How many jobs the scheduler has ever taken, sent or not, once it has settled (below). A run
  // has handed its job over by the time it ends, so "no job" is known at once, however slow the
  // scheduler is. Call it when no run is under way.
  int jobs_taken(int timeout_ms = 120000) const;
  // How many jobs the scheduler holds that still wait for the rest of their document (their
  // run was killed as it sent it).
  int unfinished_jobs() const;
  // Every job printed so far, one string each, in the order they were printed.
  std::vector<std::string> jobs() const;
  // Every job printed, as jobs() answers them, once the scheduler has settled: it holds no job
  // that it is still to print, and the catcher has every job that it completed. Call it when no
  // run is under way: a job still waiting for its document then belongs to a run that was
  // killed while printing, and is never printed.
  std::vector<std::string> settled_jobs(int timeout_ms = 120000) const;
  // The text of each PDF that the queue "PDF" wrote (pdftotext -layout), in the order of its
  // jobs, once the scheduler has settled.
  std::vector<std::string> settled_pdf_texts(int timeout_ms = 120000) const;
  // A raw queue of that name that prints to the same printer as "quarn"; the scheduler's default.
  // Each fails the test where the scheduler refuses it.
  void add_queue(const std::string& name) const;
  void make_default(const std::string& name) const;

  // What the scheduler keeps of a job: the queue it was sent to and its attributes, as text.
  struct Job {
    int id = 0;
    std::string queue;
    std::map<std::string, std::string> attributes;
  };
  // Every job the scheduler has taken, in the order it took them, once it has settled.
  std::vector<Job> settled_job_records(int timeout_ms = 120000) const;

  // Ends the scheduler and its printer; both are gone once it returns.
  void stop();

 private:
  // Waits until the scheduler has settled, at most timeout_ms; a scheduler that does not fails
  // the test. Answers how many jobs it has taken.
  int settle(int timeout_ms) const;

  std::string dir_;
  bool started_ = false;
  std::string why_not_;
  std::string why_no_pdf_ = "the PDF queue was not asked for";
};

}  // namespace quarn::testing
