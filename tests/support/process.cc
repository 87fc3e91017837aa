/*
 * Runs the quarn binary, or a system tool, by fork and exec and turns its wait status into a
 * result. start_quarn returns while the child runs, and its pid goes to wait_quarn once, which
 * reaps it. With a wrapper that pid is the wrapper's; quarn_process then finds quarn's own through
 * /proc, and must be called before wait_quarn, since reaping removes the entry it reads.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "support/patience.h"
#include "support/scratch.h"

namespace quarn::testing {

pid_t start_quarn(const Launch& launch) {
  // The caller's environment is not passed on. Unless launch.env replaces CUPS_SERVER, it names a
  // socket in the run's own directory instead of the machine's scheduler.
  std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + launch.dir, "TERM=dumb",
                                       "CUPS_SERVER=" + launch.dir + "/no-scheduler.sock"};
  for (const auto& [k, v] : launch.env) {
    std::string entry = k + "=" + v;
    bool replaced = false;
    for (auto& e : env_text) {
      // The "=" belongs to the match, so the key HOME replaces "HOME=..." but not "HOMEDIR=...".
      if (e.compare(0, k.size() + 1, k + "=") == 0) {
        e = entry;
        replaced = true;
      }
    }
    if (!replaced) env_text.push_back(entry);
  }
  std::vector<std::string> argv_text = launch.wrapper;
  argv_text.push_back(QUARN_BINARY);
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  // These point into argv_text and env_text, which must stay unchanged until exec.
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // A directory beyond the host's path limit is entered one component at a time.
  std::vector<std::string> steps;
  if (launch.dir.rfind('/', 0) == 0) steps.push_back("/");
  std::string part;
  // The added slash flushes the last component, and empty ones are dropped: "/a//b" gives "/",
  // "a", "b".
  for (char c : launch.dir + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      steps.push_back(part);
      part.clear();
    }
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: nothing is cleared on the developer's screen
    // Setup failures end the child with 120 to 123, which wait_quarn returns like quarn's own
    // status.
    if (::chdir(launch.dir.c_str()) != 0) {
      if (errno != ENAMETOOLONG) ::_exit(120);
      for (const auto& step : steps) {
        if (::chdir(step.c_str()) != 0) ::_exit(120);
      }
    }
    // Opened after chdir, so relative paths start at launch.dir, and before the user switch, so
    // with the caller's rights.
    int in = ::open(launch.input.c_str(), O_RDONLY);
    int out = launch.output.empty() ? ::open("/dev/null", O_WRONLY)
                                    : ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = launch.errors.empty() ? out : ::open(launch.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The user id goes last, because giving up root also gives up the right to change groups.
    if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 || ::setuid(*launch.user) != 0)) {
      ::_exit(123);
    }
    if (launch.stack_limit) {
      struct rlimit limit {
        *launch.stack_limit, *launch.stack_limit
      };
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    if (launch.file_size_limit) {
      struct rlimit limit {
        *launch.file_size_limit, *launch.file_size_limit
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execvpe looks a wrapper up on this process's PATH, not the one in envp.
    if (launch.wrapper.empty()) {
      ::execve(argv[0], argv.data(), envp.data());
    } else {
      ::execvpe(argv[0], argv.data(), envp.data());
    }
    ::_exit(122);
  }
  return pid;
}

pid_t quarn_process(pid_t pid, const Launch& launch) {
  if (launch.wrapper.empty()) return pid;
  // The wrapper may start other children first (strace tries out the system's tracing): the one
  // that runs quarn's binary. A wrapper that has ended has none left.
  std::string proc = "/proc/" + std::to_string(pid);
  char binary[4096];
  ssize_t n = ::readlink(QUARN_BINARY, binary, sizeof binary);  // in case it is a link itself
  std::string wanted = n > 0 ? std::string(binary, static_cast<std::size_t>(n)) : std::string(QUARN_BINARY);
  pid_t found = -1;
  bool ended = false;
  bool seen = wait_until([&] {
    std::ifstream in(proc + "/task/" + std::to_string(pid) + "/children");
    long child = 0;
    while (in >> child) {
      char exe[4096];
      ssize_t m = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe);
      std::string running = m > 0 ? std::string(exe, static_cast<std::size_t>(m)) : "";
      // Between fork and exec a child still shows the wrapper's binary, so a later poll has to
      // recognise it.
      if (running == QUARN_BINARY || running == wanted) {
        found = static_cast<pid_t>(child);
        return true;
      }
    }
    std::string stat = file_bytes(proc + "/stat");
    // The command name may itself contain ")", so the last one counts: "42 (a)b) Z 1" yields ") Z
    // ", a zombie not yet reaped.
    auto state = stat.rfind(')');
    ended = state == std::string::npos || stat.compare(state, 4, ") Z ") == 0;
    return ended;
  });
  if (!seen) throw std::runtime_error("the wrapper never started quarn");
  return ended ? pid : found;
}

int wait_quarn(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, signal 9, gives 137.
  return 128 + WTERMSIG(status);
}

// A tool that cannot be executed exits with 127 and so answers false, like one that failed.
bool run_tool(std::vector<std::string> args) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string today_text() {
  // The date is local, so it can change between two calls around midnight.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &tm);
  return text;
}

}  // namespace quarn::testing
