#include "support/print_queue.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

// The scheduler's jobs of one kind, or -1 when it cannot be asked.
int scheduler_jobs(const std::string& socket, int which) {
  http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) return -1;
  cups_job_t* list = nullptr;
  int n = cupsGetJobs2(http, &list, nullptr, 0, which);
  cupsFreeJobs(n, list);
  httpClose(http);
  return n;
}

}  // namespace

int PrivatePrintQueue::jobs_taken(int timeout_ms) const {
  std::string socket = dir_ + "/cups.sock";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (scheduler_jobs(socket, CUPS_WHICHJOBS_ACTIVE) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int taken = scheduler_jobs(socket, CUPS_WHICHJOBS_ALL);
  // The catcher counts a job once its connection closes, a moment after the scheduler is done.
  printed(taken, 5000);
  return taken;
}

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

std::vector<std::string> PrivatePrintQueue::settled_jobs(int jobs, int quiet_ms, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int seen = -1;
  auto last_change = std::chrono::steady_clock::now();
  for (;;) {
    int now = jobs_done();
    if (now != seen) {
      seen = now;
      last_change = std::chrono::steady_clock::now();
    }
    bool quiet = std::chrono::steady_clock::now() - last_change >= std::chrono::milliseconds(quiet_ms);
    if ((now >= jobs && quiet) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return this->jobs();
}

std::string PrivatePrintQueue::printed(int jobs, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (jobs_done() < jobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return file_bytes(dir_ + "/printed.bin");
}

}  // namespace quarn::testing
