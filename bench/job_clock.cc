// job-clock OUT COMMAND [ARGS...]: runs the command and writes to OUT what it cost, as
// "wall-us user-us system-us peak-kb": the wall time from the fork to the end of the wait, and
// from wait4 the CPU time of the command and of every process it waited for, and the peak
// resident memory of the largest of them. Microseconds, where the shell's time keyword and
// /usr/bin/time give hundredths of a second. The command runs without address-space
// randomisation, so that its peak memory does not vary from run to run with where its libraries
// land. Its exit status is the command's.
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: job-clock OUT COMMAND [ARGS...]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("job-clock: fork");
    return 2;
  }
  if (child == 0) {
    personality(ADDR_NO_RANDOMIZE);
    execvp(argv[2], argv + 2);
    std::perror("job-clock: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("job-clock: wait4");
    return 2;
  }
  auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("job-clock: OUT");
    return 2;
  }
  std::fprintf(out, "%lld %lld %lld %ld\n", static_cast<long long>(wall.count()), microseconds(usage.ru_utime),
               microseconds(usage.ru_stime), usage.ru_maxrss);
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
