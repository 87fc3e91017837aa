#include "support/print_queue.h"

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

std::string PrivatePrintQueue::printed(int jobs, int timeout_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (jobs_done() < jobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return file_bytes(dir_ + "/printed.bin");
}

}  // namespace quarn::testing
