#include "support/held_run.h"

#include <signal.h>
#include <sys/wait.h>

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

bool HeldRun::reached() {
  return wait_until([&] {
           if (trace().find("--- stopped by SIGSTOP ---") != std::string::npos) return true;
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
