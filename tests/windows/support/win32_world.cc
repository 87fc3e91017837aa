#include "support/win32_world.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "run/run_sequence.h"

namespace quarn::testing {

namespace {
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
}  // namespace

World::World(bool with_printer, const std::string& board) : scratch(board) {
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  saved_directory_.assign(here, n);
  SetCurrentDirectoryW(wide(scratch.dir()).c_str());
  output_ = CreateFileW(wide(scratch.console_path()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  options.output = output_;
  errors_ = CreateFileW(wide(scratch.errors_path()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  options.error = errors_;
  options.input = INVALID_HANDLE_VALUE;  // no key to wait for
  options.spooler = false;
  if (with_printer) {
    printer_file = scratch.root() + "\\printer.out";
    std::ofstream(printer_file, std::ios::binary).flush();
    options.lpt1 = wide(printer_file);
  } else {
    options.lpt1 = wide(scratch.root() + "\\NOPRN\\LPT1");
  }
  restart();
}

World::~World() {
  os.reset();
  win32.reset();
  if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  if (errors_ != INVALID_HANDLE_VALUE) CloseHandle(errors_);
  // Back where it was made, unless a newer world is current by now (a campaign makes the next
  // board before the last one goes).
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  std::wstring current(here, n);
  while (!current.empty() && current.back() == L'\\') current.pop_back();
  if (_wcsicmp(current.c_str(), wide(scratch.dir()).c_str()) != 0) return;
  // Where it was made may have gone with an older world: then beside the scratch directory,
  // which cannot be removed while it is current.
  if (!SetCurrentDirectoryW(saved_directory_.c_str())) {
    std::string beside = scratch.root().substr(0, scratch.root().find_last_of('\\'));
    SetCurrentDirectoryW(wide(beside).c_str());
  }
}

void World::restart() {
  os.reset();
  win32.reset();
  win32 = std::make_unique<platform::win32::Win32Services>(options);
  os = std::make_unique<FaultServices>(*win32);
  os->date_answer = platform::Date{2026, 12, 23};
}

int World::run(const std::string& tail) { return run_program(*os, tail); }

std::string World::printed() const {
  if (printer_file.empty()) return {};
  std::ifstream in(printer_file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string World::dos_dir() const { return os->current_directory(os->current_drive() + 1); }

}  // namespace quarn::testing
