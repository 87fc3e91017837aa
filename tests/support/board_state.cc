/*
 * Takes a snapshot of a directory as a map of texts, so that two snapshots compare with == and a
 * difference shows under the entry's name.
 */
#include "support/board_state.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/scratch.h"

namespace quarn::testing {

std::map<std::string, std::string> board_state(const std::string& dir) {
  std::map<std::string, std::string> state;
  // The nanoseconds are not padded: 5 s and 7 ns reads "5.7". This is for comparing, not a decimal
  // number.
  auto stamp = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // lstat describes a symbolic link itself, so swapping a link shows even where its target is
    // the same.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string text = "inode " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode) + " modified " +
                       stamp(st.st_mtim) + " changed " + stamp(st.st_ctim);
    if (S_ISREG(st.st_mode)) text += " bytes " + file_bytes(entry.path());
    state[entry.path().filename()] = text;
  }
  // The directory itself: an entry made and removed again changes its times.
  struct stat st {};
  ::stat(dir.c_str(), &st);
  state["."] = "modified " + stamp(st.st_mtim) + " changed " + stamp(st.st_ctim);
  return state;
}

}  // namespace quarn::testing
