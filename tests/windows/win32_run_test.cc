// Whole runs over the Win32 services wrapped in the fault-injecting services, for what Wine
// cannot make for real: a stop asked for (closing the console, logging off, shutting down),
// which a headless Wine cannot send. The run must stop at its next safe point with the report
// kept under its own name and the archive untouched.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/win32/win32_services.h"
#include "run/run_sequence.h"
#include "support/fault_services.h"
#include "support/log_text.h"

namespace quarn {
namespace {

std::optional<std::string> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

TEST(Win32Run, AStopAskedForEndsTheRunAtItsNextSafePoint) {
  struct Case {
    std::string what;
    int nth;            // which safe point
    std::string doing;  // as standard error says it
  };
  // No log is there: the run starts one and opens it again, a safe point more before the rest.
  const Case cases[] = {{"before the log is opened", 1, "opening the log"},
                        {"before the archive is opened", 7, "opening the archive"}};
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wchar_t name[16];
    swprintf(name, 16, L"R%07lX", (GetCurrentProcessId() * 16 + c.nth) & 0xFFFFFFF);
    std::wstring dir = std::wstring(here) + L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    write_file("QUARNU.REP", "Ann Archer\r\n");
    write_file("NEWUSER.REP", "Old Timer\r\n");
    {
      HANDLE errors = CreateFileW(L"ERRORS.TXT", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      platform::win32::Win32Services win32({.error = errors});
      testing::FaultServices os(win32);
      os.date_answer = platform::Date{2026, 12, 23};
      os.fail({.op = "stop_requested", .nth = c.nth});
      EXPECT_EQ(run_program(os, ""), 1);
      EXPECT_EQ(os.faults_fired, 1);
      CloseHandle(errors);
    }
    // Its line on standard error, ended as Windows ends text lines.
    EXPECT_EQ(read_file("ERRORS.TXT"), "quarn: run stopped, as asked, while " + c.doing + "\r\n");
    EXPECT_EQ(read_file("QUARNU.REP"), std::optional<std::string>("Ann Archer\r\n"));
    EXPECT_EQ(read_file("NEWUSER.REP"), std::optional<std::string>("Old Timer\r\n"));
    std::string log = read_file("PROCESS.LOG").value_or("");
    EXPECT_GE(log.size(), testing::log_text::kStopped.size());
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), testing::log_text::kStopped.size())),
              testing::log_text::kStopped);
    for (const char* file : {"QUARNU.REP", "NEWUSER.REP", "PROCESS.LOG", "ERRORS.TXT"}) DeleteFileA(file);
    SetCurrentDirectoryW(here);
    RemoveDirectoryW(dir.c_str());
  }
}

}  // namespace
}  // namespace quarn
