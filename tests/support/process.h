// Running the real quarn binary in a directory, with its own environment and standard streams.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

struct Launch {
  std::string dir;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to a small clean environment
  std::string input = "/dev/null";
  std::string output;  // standard output (and error, unless `errors` names a file of its own) go here
  std::string errors;  // standard error goes here when given
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned long> stack_limit;  // bytes, soft and hard
  std::optional<unsigned> user;              // run as this user (and its group of the same number)
  std::vector<std::string> wrapper;          // a program that runs quarn, such as strace and its options
};

// The process that a wrapper started as quarn (the wrapper's only child), or pid itself.
pid_t quarn_process(pid_t pid, const Launch& launch);

// Starts quarn; answers its process id.
pid_t start_quarn(const Launch& launch);
// Waits for it: the exit status, or 128 + the signal that ended it.
int wait_quarn(pid_t pid);
inline int run_quarn(const Launch& launch) { return wait_quarn(start_quarn(launch)); }

// Runs a system tool (mkfs, mount, rm) with its output thrown away; answers whether it succeeded.
bool run_tool(std::vector<std::string> args);

// Today's date as the program writes it, "MM-DD-YYYY".
std::string today_text();

}  // namespace quarn::testing
