#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "support/patience.h"
#include "support/scratch.h"

namespace quarn::testing {

namespace {

// A copy of the binary that every account can reach and run, for the launches as another
// account: the build tree may lie where only its owner may go (a home of mode 0700, a directory
// that mktemp -d made). Made once, and removed when the tests end.
class ReachableCopy {
 public:
  ReachableCopy() {
    char dir[] = "/tmp/quarn-binary-XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chmod(dir, 0755) != 0) return;
    dir_ = dir;
    const std::string copy = dir_ + "/quarn";
    if (write_file(copy, file_bytes(QUARN_BINARY)) && ::chmod(copy.c_str(), 0755) == 0) path_ = copy;
  }
  ~ReachableCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// The binary a launch runs.
std::string binary_of(const Launch& launch) {
  if (!launch.user) return QUARN_BINARY;
  static const ReachableCopy copy;
  if (copy.path().empty())
    throw std::runtime_error("no copy of " + std::string(QUARN_BINARY) + " could be made in /tmp");
  return copy.path();
}

// What the child could not do before it became quarn, said to the parent through a pipe that
// the exec closes.
[[noreturn]] void child_failed(int report, const std::string& what) {
  const std::string text = what + ": " + std::strerror(errno);
  (void)!::write(report, text.data(), text.size());
  ::_exit(127);
}

}  // namespace

pid_t start_quarn(const Launch& launch) {
  std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + launch.dir, "TERM=dumb",
                                       "CUPS_SERVER=" + launch.dir + "/no-scheduler.sock"};
  for (const auto& [k, v] : launch.env) {
    std::string entry = k + "=" + v;
    bool replaced = false;
    for (auto& e : env_text) {
      if (e.compare(0, k.size() + 1, k + "=") == 0) {
        e = entry;
        replaced = true;
      }
    }
    if (!replaced) env_text.push_back(entry);
  }
  std::vector<std::string> argv_text = launch.wrapper;
  const std::string binary = binary_of(launch);
  argv_text.push_back(binary);
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // A directory beyond the host's path limit is entered one component at a time.
  std::vector<std::string> steps;
  if (launch.dir.rfind('/', 0) == 0) steps.push_back("/");
  std::string part;
  for (char c : launch.dir + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      steps.push_back(part);
      part.clear();
    }
  }

  const std::string as = launch.user ? " as user " + std::to_string(*launch.user) : "";
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(report[0]);
    ::setsid();  // no controlling terminal: nothing is cleared on the developer's screen
    if (::chdir(launch.dir.c_str()) != 0) {
      if (errno != ENAMETOOLONG) child_failed(report[1], "cannot enter " + launch.dir);
      for (const auto& step : steps) {
        if (::chdir(step.c_str()) != 0) child_failed(report[1], "cannot enter " + launch.dir);
      }
    }
    int in = ::open(launch.input.c_str(), O_RDONLY);
    int out = launch.output.empty() ? ::open("/dev/null", O_WRONLY)
                                    : ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = launch.errors.empty() ? out : ::open(launch.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) child_failed(report[1], "cannot open the launch's standard streams");
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 || ::setuid(*launch.user) != 0)) {
      child_failed(report[1], "cannot become user " + std::to_string(*launch.user));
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
    if (launch.wrapper.empty()) {
      ::execve(argv[0], argv.data(), envp.data());
    } else {
      ::execvpe(argv[0], argv.data(), envp.data());
    }
    child_failed(report[1], "cannot run " + std::string(argv[0]) + as + " in " + launch.dir);
  }
  ::close(report[1]);
  // Nothing comes through the pipe once the exec has closed it: the launch is quarn (or its
  // wrapper) now.
  std::string failed;
  char piece[512];
  for (ssize_t n; (n = ::read(report[0], piece, sizeof piece)) != 0;) {
    if (n > 0) failed.append(piece, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(report[0]);
  if (!failed.empty()) {
    wait_quarn(pid);
    throw std::runtime_error("the launch could not start: " + failed);
  }
  return pid;
}

pid_t quarn_process(pid_t pid, const Launch& launch) {
  if (launch.wrapper.empty()) return pid;
  // The wrapper may start other children first (strace tries out the system's tracing): the one
  // that runs quarn's binary. A wrapper that has ended has none left.
  std::string proc = "/proc/" + std::to_string(pid);
  char binary[4096];
  const std::string path = binary_of(launch);
  ssize_t n = ::readlink(path.c_str(), binary, sizeof binary);  // in case it is a link itself
  std::string wanted = n > 0 ? std::string(binary, static_cast<std::size_t>(n)) : path;
  pid_t found = -1;
  bool ended = false;
  bool seen = wait_until([&] {
    std::ifstream in(proc + "/task/" + std::to_string(pid) + "/children");
    long child = 0;
    while (in >> child) {
      char exe[4096];
      ssize_t m = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe);
      std::string running = m > 0 ? std::string(exe, static_cast<std::size_t>(m)) : "";
      if (running == path || running == wanted) {
        found = static_cast<pid_t>(child);
        return true;
      }
    }
    std::string stat = file_bytes(proc + "/stat");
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
