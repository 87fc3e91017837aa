/*
 * Turns canonical DOS names into a host path paired with the directory handle it is relative to.
 * resolve does the core work, looking up each component past the working directory among the real
 * entries; beside and matching resolve a directory first and then work inside it. The constructor
 * settles the working directory's path, its DOS text and its handle once, and the const methods
 * only read them. In the pairs given to the directory helpers, an empty path stands for the
 * directory itself.
 */
#include "platform/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/errno_mapping.h"
#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/robust_calls.h"

namespace quarn::platform {

namespace {

// Runs of separators, and ones at either end, give no empty components: "\A\\B\" yields A and B.
std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (is_separator(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has no specified value, so this is what makes it empty again.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// An empty base adds no slash, which keeps the result relative to its handle; the root already
// ends in one, so "/" and "usr" give "/usr".
std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return base == "/" ? "/" + name : base + "/" + name;
}

DIR* open_listing(int at, const std::string& dir) {
  int fd = robust_openat(at, here_if_empty(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only its
  // failure leaves that to be done here.
  if (d == nullptr) ::close(fd);
  return d;
}

// The entry of dir that a canonical component names: looked up ignoring ASCII case, the one
// spelled in lower case preferred, else the first in byte order. None: the lower-case spelling,
// under which a new file is made.
std::string lookup(int at, const std::string& dir, std::string component) {
  // "NAME." is the name without an extension.
  while (!component.empty() && component.back() == '.') component.pop_back();
  std::string lower = to_lower_ascii(component);
  struct stat st {};
  // An entry already in lower case settles it without reading the directory. Links are not
  // followed, so a dangling one counts as an entry too.
  if (::fstatat(at, join(dir, lower).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return lower;
  DIR* d = open_listing(at, dir);
  if (d == nullptr) return lower;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // readdir promises no order, so the least name is kept: of "Readme" and "README" the latter
    // wins, as 'E' sorts before 'e'.
    if (equal_ignoring_ascii_case(name, component) && (best.empty() || name < best)) {
      best = std::string(name);
    }
  }
  ::closedir(d);
  return best.empty() ? lower : best;
}

}  // namespace

bool is_directory(int at, const std::string& path) {
  struct stat st {};
  // Links are followed here: a link to a directory counts as one.
  return ::fstatat(at, here_if_empty(path), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int sync_parent_directory(int at, const std::string& path) {
  int fd = robust_openat(at, here_if_empty(parent_of(path)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is taken before the close, which could overwrite it.
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int rename_keeping(const HostName& from, const HostName& to) {
  if (::renameat2(from.at, from.path.c_str(), to.at, to.path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the flag is not supported; any other error is the answer itself.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::fstatat(to.at, to.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from.at, from.path.c_str(), to.at, to.path.c_str()) == 0 ? 0 : errno;
}

// Only the last slash and what follows it are cut: "a/b" gives "a", "/a" gives "/", and "a/" gives
// "a".
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

HostPaths::HostPaths(const std::string& directory) {
  // A directory that cannot be had (deeper than the host's path limit, or removed) stays
  // unknown: standing in "/" instead would act on another board's files.
  char buffer[PATH_MAX];
  bool had =
      directory.empty() ? ::getcwd(buffer, sizeof buffer) != nullptr : ::realpath(directory.c_str(), buffer) != nullptr;
  if (!had) {
    unknown_why_ = errno_account(directory.empty() ? "getcwd" : "realpath", errno, directory);
    // directory_ stays empty, which is what known() tests, and board_ stays -1.
    return;
  }
  directory_ = buffer;
  std::string text;
  // The leading slash is dropped: "/srv/board" ends as "SRV\BOARD".
  for (char c : directory_.substr(1)) text.push_back(c == '/' ? kSeparator : c);
  directory_text_ = to_upper_ascii(text);
  board_ = robust_open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

HostPaths::~HostPaths() {
  if (board_ >= 0) ::close(board_);
}

std::string HostPaths::absolute(const HostName& name) const {
  // Devices come back from resolve with AT_FDCWD as well, so their path is returned as it stands.
  if (name.at == AT_FDCWD || name.path.compare(0, 1, "/") == 0) return name.path;
  return name.path.empty() ? directory_ : join(directory_, name.path);
}

HostName HostPaths::resolve(const std::string& canonical) const {
  // Tested before the drive, since a network name has no colon and would otherwise be refused as
  // being on another drive.
  if (canonical.size() >= 2 && is_separator(canonical[0]) && is_separator(canonical[1])) {
    refuse_as(refusal::path_not_found,
              HostAccount{"resolve", 0, canonical, "a network name: there is no network here"});
  }
  if (canonical.size() < 2 || canonical[1] != ':' || (canonical[0] != 'C' && canonical[0] != 'c')) {
    refuse_as(refusal::path_not_found, HostAccount{"resolve", 0, canonical, "not on drive C:, the only drive"});
  }
  std::vector<std::string> parts = split_components(std::string_view(canonical).substr(2));
  std::vector<std::string> cwd = split_components(directory_text_);
  std::string base = "/";
  int at = AT_FDCWD;
  std::size_t i = 0;
  // Without known() an unknown directory would split into no components and match every name. The
  // comparison is exact, so only components spelled in capitals, like directory_text_, match. In
  // "SRV\BOARD", "C:\SRV\BOARD\A.TXT" skips two parts and looks up only A.TXT, through the handle.
  if (known() && parts.size() >= cwd.size() && std::equal(cwd.begin(), cwd.end(), parts.begin())) {
    // In the working directory: through its handle, wherever it is now.
    base = board_ >= 0 ? "" : directory_;
    at = board_ >= 0 ? board_ : AT_FDCWD;
    i = cwd.size();
  }
  // Nothing is left to look up: the name is the working directory or the root.
  if (i == parts.size()) return HostName{base, false, false, at};
  // A name that ends in a separator is a directory's, and so is its last component: the host
  // path keeps the separator, so that no file of that name is opened or made.
  if (is_separator(canonical.back())) {
    for (; i < parts.size(); ++i) base = join(base, lookup(at, base, parts[i]));
    return HostName{base + "/", false, false, at};
  }
  // Stops one short, because the last component may be a device and is tested before any lookup.
  for (; i + 1 < parts.size(); ++i) base = join(base, lookup(at, base, parts[i]));
  std::string_view device = reserved_device(parts.back());
  if (device == console_device) return HostName{"", true, true};
  if (!device.empty()) return HostName{std::string(device), true, false};
  return HostName{join(base, lookup(at, base, parts.back())), false, false, at};
}

HostName HostPaths::beside(const std::string& canonical, const std::string& suffix) const {
  auto last = canonical.find_last_of(kSeparators);
  // The separator is kept, so that resolve takes the last component for a directory and never for
  // a device.
  std::string directory = last == std::string::npos ? canonical : canonical.substr(0, last + 1);
  std::string component = last == std::string::npos ? std::string() : canonical.substr(last + 1);
  HostName where = resolve(directory);
  // The directory's host path ends in "/" (or is empty: the working directory itself).
  where.path += to_lower_ascii(component) + suffix;
  return where;
}

std::vector<std::string> HostPaths::matching(const std::string& pattern, int& error, std::string& directory) const {
  error = 0;
  auto last = pattern.find_last_of(kSeparators);
  if (last == std::string::npos) {
    refuse_as(refusal::path_not_found, HostAccount{"resolve", 0, pattern, "not a name with its directory"});
  }
  HostName where = resolve(pattern.substr(0, last + 1));
  directory = absolute(where);
  std::string wanted = pattern.substr(last + 1);
  DIR* d = open_listing(where.at, where.path);
  if (d == nullptr) {
    // Read at once, before another call can change it.
    error = errno;
    return {};
  }
  std::vector<std::pair<std::string, std::string>> matches;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Skips "." and ".." along with the host's hidden files.
    if (name.empty() || name.front() == '.') continue;
    std::string listed = dos_listing_name(name);
    if (listed.empty() || !matches_pattern(wanted, listed)) continue;
    struct stat st {};
    // Links are followed, so one to a regular file is listed; an entry that has gone since it was
    // read is passed over.
    if (::fstatat(where.at, join(where.path, std::string(name)).c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    matches.emplace_back(std::string(name), std::move(listed));
  }
  ::closedir(d);
  // Pairs compare by their first member, the host name, before the DOS names alone are handed out.
  std::sort(matches.begin(), matches.end());
  std::vector<std::string> out;
  out.reserve(matches.size());
  for (auto& m : matches) out.push_back(std::move(m.second));
  return out;
}

}  // namespace quarn::platform
