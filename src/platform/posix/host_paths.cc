/*
 * Turns DOS names and host paths into a directory handle plus a last component. Directories are
 * opened one component at a time and kept open, so that later calls work through the handle and do
 * not look the path up again. resolve does this for canonical names, follow then goes through
 * links at the last component, and the other lookups build on these two and on walk. Most failures
 * come back inside the HostName, as an errno or a refusal text, so reachable() has to be asked
 * before the handle is used.
 */
#include "platform/posix/host_paths.h"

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
#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/robust_calls.h"
#include "platform/posix/write_access.h"

namespace quarn::platform {

namespace {

// The system's own bound on the links that one name may go through.
constexpr int kLinkBound = 40;

// Empty pieces are dropped, so leading, doubled and trailing separators vanish: "/a//b/" gives "a"
// and "b", and "/" gives nothing.
std::vector<std::string> split_on(std::string_view text, bool (*separator)(char)) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (separator(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool is_slash(char c) { return c == '/'; }
bool is_dos_separator(char c) { return is_separator(c); }

// The root keeps its single slash: "/" and "a" make "/a", while "/a" and "b" make "/a/b".
std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return base == "/" ? "/" + name : base + "/" + name;
}

// Opens "." anew because a handle taken with O_PATH cannot be read, and because the listing then
// has a position of its own. After fdopendir succeeds, closedir closes the descriptor, so it is
// closed here only on failure.
DIR* open_listing(int at) {
  int fd = robust_openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) ::close(fd);
  return d;
}

// The entry of the directory open on `at` that a canonical component names: looked up ignoring
// ASCII case, the one spelled in lower case preferred, else the first in byte order. None: the
// lower-case spelling, under which a new file is made.
std::string lookup(int at, std::string component) {
  // "NAME." is the name without an extension.
  while (!component.empty() && component.back() == '.') component.pop_back();
  std::string lower = to_lower_ascii(component);
  struct stat st {};
  // The common case needs no listing. A link counts as an entry even if it leads nowhere, since it
  // is not followed here.
  if (lower.empty() || ::fstatat(at, lower.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return lower;
  DIR* d = open_listing(at);
  if (d == nullptr) return lower;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Keeping the smallest name makes the answer independent of the listing's order: of "ReadMe"
    // and "README", "README" wins.
    if (equal_ignoring_ascii_case(name, component) && (best.empty() || name < best)) best = std::string(name);
  }
  ::closedir(d);
  return best.empty() ? lower : best;
}

// A link may be followed where it is this user's own or root's: anyone else's could lead the
// run anywhere this user may write.
bool followable(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// Keeps the directory that was reached and puts what could not be reached in `path`, so that a
// message can still name the whole way.
HostName stopped(const HostName& at, std::string rest, int error) {
  HostName out = at;
  out.path = std::move(rest);
  out.error = error;
  return out;
}

}  // namespace

// Follows links, unlike the lookups around it: a link to a directory answers true.
bool is_directory(int at, const std::string& path) {
  struct stat st {};
  return ::fstatat(at, here_if_empty(path), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int sync_parent_directory(int at, const std::string& path) {
  int fd = robust_openat(at, here_if_empty(parent_of(path)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The errno is taken before close, which could change it.
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int rename_keeping(const HostName& from, const HostName& to) {
  if (::renameat2(from.at, from.path.c_str(), to.at, to.path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean that the file system or kernel does not know the flag; any other errno
  // is the rename's real answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  // Not followed, so that a link leading nowhere still counts as a name that is taken.
  if (::fstatat(to.at, to.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from.at, from.path.c_str(), to.at, to.path.c_str()) == 0 ? 0 : errno;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Takes `board` over when it is 0 or more: it is closed here if the directory cannot be had,
// otherwise by the destructor.
HostPaths::HostPaths(const std::string& directory, int board) : acting_(::geteuid()) {
  root_ = robust_open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be had (deeper than the host's path limit, or removed) stays
  // unknown: standing in "/" instead would act on another board's files.
  char buffer[PATH_MAX];
  // With the handle given, the directory's path is the one the run was told along with it.
  bool told = board >= 0 && !directory.empty() && directory.front() == '/' && directory.size() < sizeof buffer;
  if (told) std::snprintf(buffer, sizeof buffer, "%s", directory.c_str());
  // A told path is taken as it stands; otherwise getcwd or realpath supplies an absolute one.
  bool had = told || (directory.empty() ? ::getcwd(buffer, sizeof buffer) != nullptr
                                        : ::realpath(directory.c_str(), buffer) != nullptr);
  if (!had) {
    unknown_why_ = errno_account(directory.empty() ? "getcwd" : "realpath", errno, directory);
    if (board >= 0) ::close(board);
    return;
  }
  directory_ = buffer;
  std::string text;
  // The leading slash goes and the others become DOS separators, so "/srv/Board" ends up as the
  // components SRV and BOARD, ready to be compared with a canonical name.
  for (char c : directory_.substr(1)) text.push_back(c == '/' ? kSeparator : c);
  directory_text_ = to_upper_ascii(text);
  // The board as the run found it: the handle taken at its start, never its path again.
  board_ = board >= 0 ? board : robust_open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

HostPaths::~HostPaths() {
  for (int fd : kept_) ::close(fd);
  if (board_ >= 0) ::close(board_);
  if (root_ >= 0) ::close(root_);
}

// Takes fd over. HostName and Reached carry bare descriptor numbers and are copied freely, so a
// kept handle stays open until the destructor; those values must not be used after it.
HostPaths::Reached HostPaths::keep(int fd, std::string path) const {
  kept_.push_back(fd);
  return Reached{fd, std::move(path)};
}

// An empty `where` means the working directory. The result is text for people and for comparison;
// opening goes through the handle.
std::string HostPaths::absolute(const HostName& name) const {
  if (name.at == AT_FDCWD || name.path.compare(0, 1, "/") == 0) return name.path;
  if (name.where.empty()) return name.path.empty() ? directory_ : join(directory_, name.path);
  return name.path.empty() ? name.where : join(name.where, name.path);
}

// An empty answer means that the way may be taken, which is so at once for a process that is not
// root.
std::string HostPaths::refusal_for(const Reached& in, uid_t entry_owner) const {
  if (acting_ != 0) return {};
  struct stat st {};
  // A directory that cannot be examined is refused, with the errno's words as the reason.
  if (::fstat(in.fd, &st) != 0) return errno_account("fstat", errno).reason;
  std::string writer = other_writer(in.fd, st, acting_, accounts_);
  if (writer.empty()) return {};
  // A sticky directory lets nobody but an entry's owner rename or remove it.
  if ((st.st_mode & S_ISVTX) != 0 && (entry_owner == 0 || entry_owner == acting_)) return {};
  return "the directory " + in.path + " may be written by " + writer +
         ", and a run as root goes through no directory that another account may write";
}

std::string HostPaths::container_refusal(const HostName& name, uid_t entry_owner) const {
  // Neither has a directory handle to judge.
  if (name.device || name.at == AT_FDCWD) return {};
  return refusal_for(Reached{name.at, name.where.empty() ? directory_ : name.where}, entry_owner);
}

// Goes one component on from `in`. Arrival is an empty `path` with the new directory's handle;
// otherwise `path` keeps the component that stopped it. For a link it calls walk, which calls step
// again, and the shared links_left is what ends a circle of links.
HostName HostPaths::step(const Reached& in, const std::string& name, int& links_left) const {
  HostName here{"", false, false, in.fd, in.path};
  if (name == ".") return here;
  if (name == "..") {
    int fd = robust_openat(in.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return stopped(here, name, errno);
    Reached up = keep(fd, parent_of(in.path).empty() ? "/" : parent_of(in.path));
    return HostName{"", false, false, up.fd, up.path};
  }
  // With O_PATH and O_NOFOLLOW a link is opened itself instead of failing, so fstat can tell it
  // from a directory.
  int fd = robust_openat(in.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return stopped(here, name, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return stopped(here, name, error);
  }
  if (S_ISLNK(st.st_mode)) {
    ::close(fd);
    HostName link{name, false, false, in.fd, in.path};
    // The directory holding the link is judged before the link's text is read, with the link's
    // owner for the sticky case.
    if (std::string why = refusal_for(in, st.st_uid); !why.empty()) {
      link.refused = why;
      return link;
    }
    if (!followable(st)) {
      link.refused = kForeignLink;
      return link;
    }
    // Starting from 40, the fortieth link brings this to 0 and passes; the next one is ELOOP.
    if (--links_left < 0) return stopped(here, name, ELOOP);
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(in.fd, name.c_str(), target, sizeof target - 1);
    if (n < 0) return stopped(here, name, errno);
    // readlinkat adds no terminating null, so the length has to come from n.
    std::string_view to(target, static_cast<std::size_t>(n));
    // An absolute target starts at the root's handle, a relative one at the directory that holds
    // the link.
    Reached from = !to.empty() && to.front() == '/' ? Reached{root_, "/"} : in;
    return walk(from, split_on(to, is_slash), false, links_left);
  }
  if (!S_ISDIR(st.st_mode)) {
    ::close(fd);
    return stopped(here, name, ENOTDIR);
  }
  // What is judged is the directory that holds the entry. The one just opened is judged when a
  // later step goes through it, or by container_refusal.
  if (std::string why = refusal_for(in, st.st_uid); !why.empty()) {
    ::close(fd);
    HostName refused{name, false, false, in.fd, in.path};
    refused.refused = why;
    return refused;
  }
  Reached reached = keep(fd, join(in.path, name));
  return HostName{"", false, false, reached.fd, reached.path};
}

// No components at all answers the starting directory. With `canonical` each component is first
// matched to an entry ignoring case; without it, as for a link's text, the spelling is exact.
HostName HostPaths::walk(const Reached& from, const std::vector<std::string>& components, bool canonical,
                         int& links_left) const {
  HostName at{"", false, false, from.fd, from.path};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string name = canonical ? lookup(at.at, components[i]) : components[i];
    at = step(Reached{at.at, at.where}, name, links_left);
    if (!at.reachable()) {
      // The rest of the way, for the name's host path in a message.
      for (std::size_t j = i + 1; j < components.size(); ++j) {
        at.path = join(at.path, canonical ? to_lower_ascii(components[j]) : components[j]);
      }
      return at;
    }
  }
  return at;
}

HostName HostPaths::resolve(const std::string& canonical) const {
  if (canonical.size() >= 2 && is_separator(canonical[0]) && is_separator(canonical[1])) {
    refuse_as(refusal::path_not_found,
              HostAccount{"resolve", 0, canonical, "a network name: there is no network here"});
  }
  if (canonical.size() < 2 || canonical[1] != ':' || (canonical[0] != 'C' && canonical[0] != 'c')) {
    refuse_as(refusal::path_not_found, HostAccount{"resolve", 0, canonical, "not on drive C:, the only drive"});
  }
  std::vector<std::string> parts = split_on(std::string_view(canonical).substr(2), is_dos_separator);
  std::vector<std::string> cwd = split_on(directory_text_, is_dos_separator);
  Reached start{root_, "/"};
  std::string key = "C:";
  std::size_t i = 0;
  // Whole components are compared, so a board in SRV\BOARD does not match SRV\BOARD2. For
  // C:\SRV\BOARD\SUB\A.TXT two components are skipped, and the walk begins at the board's handle
  // with SUB.
  if (known() && board_ >= 0 && parts.size() >= cwd.size() && std::equal(cwd.begin(), cwd.end(), parts.begin())) {
    // In the working directory: through its handle, wherever it is now.
    start = Reached{board_, directory_};
    key = "C:\\" + directory_text_;
    i = cwd.size();
  }
  HostName at{"", false, false, start.fd, start.path};
  // The name is the working directory or the drive's root: an empty `path` says that the handle
  // itself is meant.
  if (i == parts.size()) return at;
  // A name that ends in a separator is a directory's, and so is its last component: its entry
  // keeps the separator, so that no file of that name is opened or made.
  const bool directory_name = is_separator(canonical.back());
  if (!directory_name) {
    std::string_view device = reserved_device(parts.back());
    // The devices are found by the last component alone, whatever directory stands before it.
    if (device == console_device) return HostName{"", true, true};
    if (!device.empty()) return HostName{std::string(device), true, false};
  }
  // Each directory on the way, reached once and kept by its canonical text.
  for (; i + 1 < parts.size(); ++i) {
    key += "\\" + parts[i];
    // Only directories that were reached are stored, so one that was missing is looked for again
    // and found once it has been made. The key grows before the lookup, because deeper directories
    // are stored under the whole way.
    if (auto found = directories_.find(key); found != directories_.end()) {
      at = found->second;
      continue;
    }
    int links_left = kLinkBound;
    at = walk(Reached{at.at, at.where}, {parts[i]}, true, links_left);
    if (!at.reachable()) {
      for (std::size_t j = i + 1; j < parts.size(); ++j) at.path = join(at.path, to_lower_ascii(parts[j]));
      if (directory_name) at.path += "/";
      return at;
    }
    directories_[key] = at;
  }
  // The last component is neither opened nor followed: it may be missing, or a link that follow
  // goes through.
  at.path = lookup(at.at, parts.back()) + (directory_name ? "/" : "");
  return at;
}

// Each round replaces a link by the name it points to. A link "a" to "../x/b" walks ".." and "x"
// and goes on with the name "b" there, until the name is no link.
HostName HostPaths::follow(const HostName& name) const {
  HostName at = name;
  int links_left = kLinkBound;
  for (;;) {
    if (!at.reachable() || at.device || at.path.empty() || at.path.back() == '/') return at;
    struct stat st {};
    // A missing name is returned without an error, so that a caller may make the file, also at the
    // end of a link.
    if (::fstatat(at.at, at.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (std::string why = container_refusal(at, st.st_uid); !why.empty()) {
      at.refused = why;
      return at;
    }
    if (!followable(st)) {
      at.refused = kForeignLink;
      return at;
    }
    if (--links_left < 0) return stopped(at, at.path, ELOOP);
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(at.at, at.path.c_str(), target, sizeof target - 1);
    if (n < 0) return stopped(at, at.path, errno);
    std::string_view to(target, static_cast<std::size_t>(n));
    std::vector<std::string> components = split_on(to, is_slash);
    // A target such as "/" has no last component to go on with.
    if (components.empty()) return stopped(at, at.path, ENOENT);
    // A trailing slash stays on the name, which stops the loop on the next round. `to` is not
    // empty here, since it gave a component.
    std::string leaf = components.back() + (to.back() == '/' ? "/" : "");
    components.pop_back();
    Reached from = to.front() == '/' ? Reached{root_, "/"} : Reached{at.at, at.where.empty() ? directory_ : at.where};
    HostName directory = walk(from, components, false, links_left);
    if (!directory.reachable()) {
      directory.path = join(directory.path, leaf);
      return directory;
    }
    at = HostName{leaf, false, false, directory.at, directory.where};
  }
}

HostName HostPaths::beside(const std::string& canonical, const std::string& suffix, bool through_links) const {
  HostName file = resolve(canonical);
  // Puts the working file in the directory of the link's target instead of the link's own.
  if (through_links) file = follow(file);
  if (file.device || !file.reachable()) return file;
  // The working file's name: the file's own, in lower case, whatever the case of its entry.
  std::string name = file.path;
  // A directory's name has no entry to borrow from, so the text after the canonical name's last
  // separator is used.
  if (name.empty() || name.back() == '/') {
    auto last = canonical.find_last_of(kSeparators);
    name = canonical.substr(last == std::string::npos ? 0 : last + 1);
  }
  // An entry "Data.Txt" with the suffix ".new" gives "data.txt.new".
  file.path = to_lower_ascii(name) + suffix;
  return file;
}

HostName HostPaths::reach_host_path(const std::string& path) const {
  std::vector<std::string> components = split_on(path, is_slash);
  // A relative path and "/" alone are answered as ENOENT, without a directory handle.
  if (path.empty() || path.front() != '/' || components.empty()) {
    HostName none{path, false, false, AT_FDCWD};
    none.error = ENOENT;
    return none;
  }
  std::string leaf = components.back();
  components.pop_back();
  Reached from{root_, "/"};
  std::vector<std::string> board = split_on(directory_, is_slash);
  if (known() && board_ >= 0 && components.size() >= board.size() &&
      std::equal(board.begin(), board.end(), components.begin())) {
    from = Reached{board_, directory_};
    // For a board in /srv/board, the path /srv/board/sub/x leaves only "sub" to walk, from the
    // board's handle.
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(board.size()));
  }
  int links_left = kLinkBound;
  HostName directory = walk(from, components, false, links_left);
  // After a successful walk `path` is empty and becomes the leaf; after a failed one the leaf
  // completes the unreached rest.
  directory.path = join(directory.path, leaf);
  return directory;
}

// The name must end in a separator: resolve then ends `path` in "/", and that is the one character
// cut off below.
HostName HostPaths::directory_of(const std::string& canonical_directory) const {
  HostName at = resolve(canonical_directory);
  if (!at.reachable() || at.path.empty()) return at;
  // The last component, which resolve leaves as an entry: reached as a directory too.
  std::string last = at.path.substr(0, at.path.size() - 1);
  int links_left = kLinkBound;
  // The component already has its entry's spelling from resolve, so it is not matched again.
  HostName directory = walk(Reached{at.at, at.where}, {last}, false, links_left);
  if (!directory.reachable()) directory.path += "/";
  return directory;
}

std::vector<std::string> HostPaths::matching(const std::string& pattern, int& error, std::string& directory) const {
  error = 0;
  auto last = pattern.find_last_of(kSeparators);
  if (last == std::string::npos) {
    refuse_as(refusal::path_not_found, HostAccount{"resolve", 0, pattern, "not a name with its directory"});
  }
  HostName where = directory_of(pattern.substr(0, last + 1));
  // Set before the check, so that the caller can name the directory in a failure too.
  directory = absolute(where);
  if (!where.reachable()) {
    // A refusal carries no errno of its own, so it is answered as EACCES.
    error = where.error != 0 ? where.error : EACCES;
    return {};
  }
  std::string wanted = pattern.substr(last + 1);
  DIR* d = open_listing(where.at);
  if (d == nullptr) {
    error = errno;
    return {};
  }
  std::vector<std::pair<std::string, std::string>> matches;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Leaves out "." and ".." along with the hidden entries.
    if (name.empty() || name.front() == '.') continue;
    std::string listed = dos_listing_name(name);
    if (listed.empty() || !matches_pattern(wanted, listed)) continue;
    struct stat st {};
    // Links are followed: one to a regular file is listed, one that leads nowhere is not.
    if (::fstatat(where.at, std::string(name).c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    matches.emplace_back(std::string(name), std::move(listed));
  }
  ::closedir(d);
  // Ordered by the host's names, though the DOS names are returned, so the result does not depend
  // on the order of the listing.
  std::sort(matches.begin(), matches.end());
  std::vector<std::string> out;
  out.reserve(matches.size());
  for (auto& m : matches) out.push_back(std::move(m.second));
  return out;
}

}  // namespace quarn::platform
