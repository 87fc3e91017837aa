#include "support/print_queue.h"

#include <cups/cups.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "support/process.h"
#include "support/scratch.h"

namespace quarn::testing {

namespace {
std::string script() { return std::string(QUARN_SOURCE_DIR) + "/scripts/private-print-queue"; }
}  // namespace

PrivatePrintQueue::PrivatePrintQueue(const std::string& dir, bool with_pdf) : dir_(dir) {
  std::string command = script() + " start '" + dir_ + "' '" + PRINT_CATCHER + "'" + (with_pdf ? " pdf" : "") + " >'" +
                        dir_ + ".start.log' 2>&1";
  started_ = std::system(command.c_str()) == 0;
  if (!started_) why_not_ = "the private print scheduler could not be started: " + file_bytes(dir_ + ".start.log");
  if (with_pdf && started_) {
    why_no_pdf_ = file_bytes(dir_ + "/pdf.missing");
    if (why_no_pdf_.empty() && ::access("/usr/bin/pdftotext", X_OK) != 0) {
      why_no_pdf_ = "pdftotext is not installed (poppler-utils; scripts/setup installs it)";
    }
  }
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
  int taken = 0;       // every job it holds, whatever its state
  int to_print = 0;    // those it is still to print
  int completed = 0;   // those it printed to the end on the raw queues, whose printer is the catcher
  int unfinished = 0;  // those still waiting for the rest of their document
};

// The queue named by a job's printer URI (".../printers/NAME").
std::string queue_of(const char* uri) {
  std::string_view u = uri != nullptr ? uri : "";
  return std::string(u.substr(u.rfind('/') + 1));
}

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
  static const char* const kAttributes[] = {"job-id", "job-state", "job-state-reasons", "job-printer-uri"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kAttributes);
  ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
  httpClose(http);
  if (response == nullptr) return std::nullopt;
  if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    return std::nullopt;
  }
  // The jobs' attributes come one job after another, each job's group ended by a separator.
  JobStates out;
  bool in_job = false, incoming = false, pdf = false;
  int state = IPP_JSTATE_PENDING;
  auto end_of_job = [&] {
    if (!in_job) return;
    ++out.taken;
    if (state == IPP_JSTATE_COMPLETED && !pdf) ++out.completed;
    if (state < IPP_JSTATE_CANCELED && !incoming) ++out.to_print;
    if (state < IPP_JSTATE_CANCELED && incoming) ++out.unfinished;
    in_job = incoming = pdf = false;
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
    if (std::string_view(name) == "job-printer-uri") pdf = queue_of(ippGetString(a, 0, nullptr)) == "PDF";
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

int PrivatePrintQueue::unfinished_jobs() const {
  std::optional<JobStates> states = job_states(socket());
  if (!states) ADD_FAILURE() << "the private print scheduler did not answer";
  return states ? states->unfinished : 0;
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

std::vector<std::string> PrivatePrintQueue::settled_pdf_texts(int timeout_ms) const {
  settle(timeout_ms);
  // The backend names each file after the job's title, its job number last: "...-job_N.pdf".
  std::vector<std::pair<int, std::string>> files;
  if (DIR* d = ::opendir(pdf_dir().c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      std::size_t at = name.rfind("-job_");
      if (at == std::string::npos || !name.ends_with(".pdf")) continue;
      files.emplace_back(std::atoi(name.c_str() + at + 5), name);
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& [job, name] : files) {
    std::string text = dir_ + "/" + name + ".txt";
    if (!run_tool({"pdftotext", "-layout", pdf_dir() + "/" + name, text}))
      ADD_FAILURE() << "pdftotext failed on " << name;
    out.push_back(file_bytes(text));
  }
  return out;
}

void PrivatePrintQueue::add_queue(const std::string& name) const {
  std::string uri = "socket://127.0.0.1:" + file_bytes(dir_ + "/port");
  uri.erase(uri.find_last_not_of("\n") + 1);
  EXPECT_TRUE(run_tool({"env", "CUPS_SERVER=" + socket(), "lpadmin", "-p", name, "-E", "-v", uri})) << name;
}

void PrivatePrintQueue::make_default(const std::string& name) const {
  EXPECT_TRUE(run_tool({"env", "CUPS_SERVER=" + socket(), "lpadmin", "-d", name})) << name;
}

namespace {

// An IPP request to the scheduler; the response, or nullptr where it did not answer or refused.
ipp_t* ask(const std::string& socket, ipp_t* request) {
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (http == nullptr) {
    ippDelete(request);
    return nullptr;
  }
  ipp_t* response = cupsDoRequest(http, request, "/");  // takes the request
  httpClose(http);
  if (response != nullptr && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    return nullptr;
  }
  return response;
}

}  // namespace

std::vector<PrivatePrintQueue::Job> PrivatePrintQueue::settled_job_records(int timeout_ms) const {
  settle(timeout_ms);
  std::vector<Job> out;
  ipp_t* list = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(list, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddString(list, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(list, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  ipp_t* jobs = ask(socket(), list);
  if (jobs == nullptr) {
    ADD_FAILURE() << "the private print scheduler did not list its jobs";
    return out;
  }
  for (ipp_attribute_t* a = ippFindAttribute(jobs, "job-id", IPP_TAG_INTEGER); a != nullptr;
       a = ippFindNextAttribute(jobs, "job-id", IPP_TAG_INTEGER)) {
    out.push_back(Job{.id = ippGetInteger(a, 0)});
  }
  ippDelete(jobs);
  // The list holds only what the scheduler keeps at hand of a finished job; asked for one job,
  // it reads all that it wrote down of it.
  for (Job& job : out) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = ask(socket(), request);
    if (response == nullptr) {
      ADD_FAILURE() << "the private print scheduler did not answer for job " << job.id;
      continue;
    }
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
      const char* name = ippGetName(a);
      if (ippGetGroupTag(a) != IPP_TAG_JOB || name == nullptr) continue;
      char value[1024];
      ippAttributeString(a, value, sizeof value);
      job.attributes[name] = value;
      if (std::string_view(name) == "job-printer-uri") job.queue = queue_of(ippGetString(a, 0, nullptr));
    }
    ippDelete(response);
  }
  std::sort(out.begin(), out.end(), [](const Job& x, const Job& y) { return x.id < y.id; });
  return out;
}

}  // namespace quarn::testing
