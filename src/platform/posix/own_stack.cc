#include "platform/posix/own_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

namespace quarn::platform {

namespace {

struct Work {
  const std::function<int()>* body;
  int status = 0;
};

void* run(void* argument) {
  Work& work = *static_cast<Work*>(argument);
  work.status = (*work.body)();
  return nullptr;
}

}  // namespace

int run_on_own_stack(const std::function<int()>& body, std::size_t bytes) {
  // Held here and on the run's thread alike, which inherits the mask: a stop that arrives before
  // the run takes its signals in hand waits for it, and none ends the process from this thread.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // The process's own stack where its limit lets it grow that far already: no thread is needed.
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes)) {
    return body();
  }
  Work work{&body};
  pthread_attr_t attributes;
  pthread_t thread;
  bool made = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, bytes) == 0 &&
              pthread_create(&thread, &attributes, run, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) return body();
  pthread_join(thread, nullptr);
  return work.status;
}

}  // namespace quarn::platform
