#include "support/print_queue.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "support/scratch.h"

namespace quarn::testing {

namespace {
std::string script() { return std::string(QUARN_SOURCE_DIR) + "/scripts/private-print-queue"; }
}  // namespace

PrivatePrintQueue::PrivatePrintQueue(const std::string& dir) : dir_(dir) {
  std::string command = script() + " start '" + dir_ + "' '" + PRINT_CATCHER + "' >'" + dir_ + ".start.log' 2>&1";
  started_ = std::system(command.c_str()) == 0;
  if (!started_) why_not_ = "the private print scheduler could not be started: " + file_bytes(dir_ + ".start.log");
}

PrivatePrintQueue::~PrivatePrintQueue() { stop(); }

void PrivatePrintQueue::stop() {
  std::string command = script() + " stop '" + dir_ + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
}

std::map<std::string, std::string> PrivatePrintQueue::env() const {
  return {{"CUPS_SERVER", dir_ + "/cups.sock"}, {"PRINTER", "quarn"}};
}

int PrivatePrintQueue::jobs_done() const {
  std::ifstream in(dir_ + "/printed.bin.jobs");
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

namespace {

// What the scheduler says of its jobs.
struct JobStates {
  int taken = 0;      // every job it holds, whatever its state
  int to_print = 0;   // those it is still to print
  int completed = 0;  // those it printed to the end
};

// Asks the scheduler for its jobs' states; nothing when it cannot be asked. A job still waiting
// for its document (job-incoming) is not counted as one to print: with no run under way, its run
// was killed while sending it, and the scheduler keeps it until its wait runs out, minutes later.
std::optional<JobStates> job_states(const std::string& socket) {
  http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) return std::nullopt;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  static const char* const kAttributes[] = {"job-id", "job-state", "job-state-reasons"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kAttributes);
  ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
  httpClose(http);
  if (response == nullptr) return std::nullopt;
  if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    return std::nullopt;
  }
  // The jobs' attributes come one job after another, each job's group ended by a separator.
  JobStates out;
  bool in_job = false, incoming = false;
  int state = IPP_JSTATE_PENDING;
  auto end_of_job = [&] {
    if (!in_job) return;
    ++out.taken;
    if (state == IPP_JSTATE_COMPLETED) ++out.completed;
    if (state < IPP_JSTATE_CANCELED && !incoming) ++out.to_print;
    in_job = incoming = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    if (ippGetGroupTag(a) != IPP_TAG_JOB || name == nullptr) {
      end_of_job();
      continue;
    }
    in_job = true;
    if (std::string_view(name) == "job-state") state = ippGetInteger(a, 0);
    if (std::string_view(name) == "job-state-reasons") incoming = ippContainsString(a, "job-incoming") != 0;
  }
  end_of_job();
  ippDelete(response);
  return out;
}

}  // namespace

int PrivatePrintQueue::settle(int timeout_ms) const {
  std::string socket = dir_ + "/cups.sock";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::optional<JobStates> states;
  for (;;) {
    states = job_states(socket);
    // The catcher counts a job once its connection closes, a moment after the scheduler is done.
    if (states && states->to_print == 0 && jobs_done() >= states->completed) return states->taken;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!states) {
    ADD_FAILURE() << "the private print scheduler did not answer within " << timeout_ms << " ms";
    return 0;
  }
  ADD_FAILURE() << "the private print scheduler did not settle within " << timeout_ms << " ms: " << states->to_print
                << " jobs still to print, " << states->completed << " completed, " << jobs_done() << " caught";
  return states->taken;
}

int PrivatePrintQueue::jobs_taken(int timeout_ms) const { return settle(timeout_ms); }

std::vector<std::string> PrivatePrintQueue::jobs() const {
  std::string all = file_bytes(dir_ + "/printed.bin");
  std::ifstream in(dir_ + "/printed.bin.jobs");
  std::vector<std::string> out;
  std::string word;
  std::size_t at = 0, bytes = 0;
  while (in >> word >> bytes) {
    out.push_back(all.substr(at, bytes));
    at += bytes;
  }
  return out;
}

std::vector<std::string> PrivatePrintQueue::settled_jobs(int timeout_ms) const {
  settle(timeout_ms);
  return jobs();
}

std::string PrivatePrintQueue::printed(int jobs, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (jobs_done() < jobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return file_bytes(dir_ + "/printed.bin");
}

}  // namespace quarn::testing
