// The scratch BBS directory of the Windows build's tests: an 8.3 name under the temporary
// directory (Wine's 8.3 names of long names are hashes), removed afterwards. The printer's
// stand-in is a file (see world.h), so there is no pseudo-terminal here.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/scratch.h"

namespace quarn::testing {

namespace fs = std::filesystem;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

Scratch::Scratch(const std::string& board) {
  static std::atomic<unsigned> made{0};
  std::string temp = fs::temp_directory_path().string();
  while (!temp.empty() && (temp.back() == '\\' || temp.back() == '/')) temp.pop_back();
  for (int attempt = 0;; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%07lX", (GetCurrentProcessId() * 64 + made++) & 0xFFFFFFFUL);
    root_ = temp + "\\" + name;
    if (CreateDirectoryA(root_.c_str(), nullptr)) break;
    if (attempt > 100) throw std::runtime_error("no scratch directory");
  }
  dir_ = root_ + "\\" + board;
  fs::create_directories(dir_);
  console_ = root_ + "\\console.out";
  std::ofstream(console_, std::ios::binary).flush();
  errors_ = root_ + "\\errors.out";
  std::ofstream(errors_, std::ios::binary).flush();
}

Scratch::~Scratch() {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(root_, ec)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

void Scratch::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::optional<std::string> Scratch::read(const std::string& name) const {
  if (!exists(name)) return std::nullopt;
  return file_bytes(path(name));
}

bool Scratch::exists(const std::string& name) const {
  return GetFileAttributesA(path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The owner's write bit is the read-only attribute, as DOS has it.
void Scratch::chmod(const std::string& name, unsigned mode) const {
  DWORD a = GetFileAttributesA(path(name).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  a = (mode & 0200) != 0 ? a & ~DWORD{FILE_ATTRIBUTE_READONLY} : a | FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path(name).c_str(), a);
}

void Scratch::mkdir(const std::string& name) const { fs::create_directories(path(name)); }

std::string Scratch::console() const { return file_bytes(console_); }

std::string Scratch::errors() const { return file_bytes(errors_); }

}  // namespace quarn::testing
