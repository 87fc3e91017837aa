#include "support/held_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "support/scratch.h"

namespace quarn::testing {

HeldRun::HeldRun(Launch launch, Step step, std::string trace_file)
    : launch_(std::move(launch)), trace_file_(std::move(trace_file)) {
  std::string inject = "inject=" + step.syscall + ":signal=SIGSTOP:when=" + std::to_string(step.nth);
  launch_.wrapper = {"strace", "-qq", "-f", "-o", trace_file_, "-e", "signal=SIGSTOP", "-e", "trace=" + step.syscall,
                     "-e",     inject};
  if (!step.path.empty()) {
    launch_.wrapper.push_back("-P");
    launch_.wrapper.push_back(step.path);
  }
  launch_.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check refuses to run traced
  wrapper_ = start_quarn(launch_);
  quarn_ = quarn_process(wrapper_, launch_);
}

HeldRun::~HeldRun() {
  if (status_) return;
  // A test that gave up on the run: it is not left stopped, nor its tracer waiting.
  ::kill(quarn_, SIGKILL);
  wait();
}

namespace {

// The state letter and the waitpid-form stop code of a process or thread, from its stat line.
struct Stat {
  char state = '?';
  long code = -1;
};

Stat stat_of(const std::string& path) {
  std::string text = file_bytes(path);
  auto end = text.rfind(')');
  if (end == std::string::npos || end + 2 >= text.size()) return {};
  std::istringstream fields(text.substr(end + 2));
  Stat stat;
  fields >> stat.state;
  // After the state (field 3) come fields 4 to 52; the last is the exit code.
  std::string field;
  for (int at = 4; at <= 52 && fields >> field; ++at) {
    if (at == 52) stat.code = std::stol(field);
  }
  return stat;
}

}  // namespace

// Stopped means more than the stop in strace's account: strace writes that line before it lets
// the stop stand (PTRACE_LISTEN), and a kill that comes in between makes that call fail and strace
// end with status 1, whatever the run did. So the run stands still only when every thread of it
// is in its tracing stop with the stop collected (a collected stop's code reads 0), and strace is
// asleep waiting for the next event: it collects one stop at a time and lets it stand before it
// waits again.
bool HeldRun::stands_still() const {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(quarn_) + "/task", error);
  if (error) return false;
  int threads = 0;
  for (const auto& task : tasks) {
    Stat stat = stat_of(task.path().string() + "/stat");
    if (stat.state != 't' || stat.code != 0) return false;
    ++threads;
  }
  std::string tracer = "/proc/" + std::to_string(wrapper_);
  return threads > 0 && stat_of(tracer + "/stat").state == 'S' &&
         file_bytes(tracer + "/wchan").find("do_wait") != std::string::npos;
}

bool HeldRun::reached() {
  return wait_until([&] {
           if (trace().find("--- stopped by SIGSTOP ---") != std::string::npos && stands_still()) return true;
           int status = 0;
           if (!status_ && ::waitpid(wrapper_, &status, WNOHANG) == wrapper_) {
             status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
           }
           return status_.has_value();
         }) &&
         !status_;
}

void HeldRun::signal(int sig) const { ::kill(quarn_, sig); }

void HeldRun::resume() const { ::kill(quarn_, SIGCONT); }

int HeldRun::wait() {
  if (!status_) status_ = wait_quarn(wrapper_);
  return *status_;
}

std::string HeldRun::trace() const { return file_bytes(trace_file_); }

}  // namespace quarn::testing
