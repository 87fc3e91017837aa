// How canonical names reach the host's files: one drive, C:, whose root is "/"; the part of a
// name that is the current directory is the working directory itself; every other component is
// looked up in its directory ignoring case; DOS's device names are devices in any directory.
#pragma once

#include <string>
#include <vector>

namespace quarn::platform {

struct HostName {
  std::string path;
  bool device = false;
  bool console = false;  // CON: the controlling terminal
};

class HostPaths {
 public:
  // directory: the working directory's host path, or empty for the process's own.
  explicit HostPaths(const std::string& directory);

  const std::string& directory() const { return directory_; }
  // Whether the working directory could be had; the current-directory query is refused if not.
  bool known() const { return !directory_.empty(); }
  // The working directory as DOS text: capitals, backslashes, no leading separator.
  const std::string& directory_text() const { return directory_text_; }

  // A network name, or one on another drive: Refusal path_not_found. A name that ends in a
  // separator gives a host path that ends in "/".
  HostName resolve(const std::string& canonical) const;

  // The DOS names of the regular files in the directory of pattern whose names are valid 8.3
  // names matching its last component, in byte order of their host names. The directory cannot
  // be read: the errno.
  std::vector<std::string> matching(const std::string& pattern, int& error) const;

 private:
  std::string directory_;
  std::string directory_text_;
};

bool is_directory(const std::string& path);
std::string parent_of(const std::string& path);

}  // namespace quarn::platform
