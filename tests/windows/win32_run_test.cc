// Whole runs over the Win32 services wrapped in the fault-injecting services: for what Wine
// cannot make for real, a stop asked for (closing the console, logging off, shutting down),
// which a headless Wine cannot send, and after which the run must stop at its next safe point
// with the report kept under its own name and the archive untouched; and the live board's turns
// over the Win32 primitives, as another run holds the board's lock, and a report that an earlier
// run took going first.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/win32/win32_services.h"
#include "platform/working_names.h"
#include "run/run_sequence.h"
#include "support/fault_services.h"
#include "support/log_text.h"
#include "support/patience.h"
#include "support/world.h"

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
                        {"before the archive is opened", 7, "opening the archive"},
                        {"before the report is taken", 8, "taking the pending report"},
                        {"before the journal is made", 9, "making the archive's journal"},
                        {"before the heading", 12, "printing the heading"}};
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
    for (const char* working : {"quarnu.rep.taken", "newuser.rep.journal"}) EXPECT_FALSE(read_file(working)) << working;
    std::string log = read_file("PROCESS.LOG").value_or("");
    EXPECT_GE(log.size(), testing::log_text::kStopped.size());
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), testing::log_text::kStopped.size())),
              testing::log_text::kStopped);
    for (const char* file :
         {"QUARNU.REP", "NEWUSER.REP", "PROCESS.LOG", "ERRORS.TXT", "quarnu.rep.lock", "newuser.rep.lock"}) {
      DeleteFileA(file);
    }
    SetCurrentDirectoryW(here);
    RemoveDirectoryW(dir.c_str());
  }
}

const std::string kOldLog = testing::log_text::kLogStart;
const std::string kOldArchive = "Old Timer, Oldtown\r\n";
const std::string kLiveReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";

// The board's lock, held by another run (a services object of its own, taking it as a run
// does): a run waits for it up to its bound and then ends in the fatal report with nothing
// touched, naming the lock's holder as far as Windows tells; one that the other run lets go of
// while this one waits goes on.
TEST(Win32Run, ASecondRunWaitsForTheBoardAndGivesUpAfterItsBound) {
  using namespace std::chrono_literals;
  testing::World w;
  w.scratch.write("PROCESS.LOG", kOldLog);
  w.scratch.write("QUARNU.REP", kLiveReport);
  w.scratch.write("NEWUSER.REP", kOldArchive);
  w.options.board_wait = 300ms;
  w.restart();
  const std::string report =
      std::string(1, static_cast<char>('A' + w.os->current_drive())) + ":\\" + w.dos_dir() + "\\QUARNU.REP";
  platform::win32::Win32Services other;
  std::optional<platform::Handle> lock =
      other.open_beside(report, platform::Beside{platform::kLockSuffix, false, {}}, platform::Opening::lock, {});
  ASSERT_TRUE(other.try_lock(*lock));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.run(), 255);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(w.log(), kOldLog);  // the log belongs to the other run
  EXPECT_EQ(w.scratch.read("QUARNU.REP"), kLiveReport);
  EXPECT_EQ(w.scratch.read("NEWUSER.REP"), kOldArchive);
  EXPECT_EQ(w.printed(), "");
  std::string console = w.scratch.console();
  EXPECT_NE(console.find("\r\nPermission denied in line 0 of module VIVUVE   at address "), std::string::npos)
      << console;
  std::string said = w.scratch.errors();
  EXPECT_NE(said.find("another program (the system does not say which) kept the board for more than 0.3 seconds"),
            std::string::npos)
      << said;

  int waits = 0;
  w.options.board_wait = testing::kPatience;
  w.options.waiting = [&](platform::Wait what) {
    if (what != platform::Wait::board || !lock) return;
    ++waits;
    other.close(*lock);
    lock.reset();
  };
  w.restart();
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(w.log(), kOldLog + testing::log_text::kRun);
  EXPECT_EQ(w.scratch.read("NEWUSER.REP"), kOldArchive + kLiveReport);
  EXPECT_FALSE(w.scratch.exists("QUARNU.REP"));
}

// A report that an earlier run took and could not finish (left under its working name, its own
// file of this user's) goes first: its lines are moved, and the report that a writer made since
// under the report's name waits for the next run, which moves it.
TEST(Win32Run, AReportAnEarlierRunTookGoesFirst) {
  testing::World w;
  w.scratch.write("PROCESS.LOG", kOldLog);
  w.scratch.write("NEWUSER.REP", kOldArchive);
  w.scratch.write("quarnu.rep.taken", "Earl Early, Eastbrook\r\n");
  w.scratch.write("QUARNU.REP", kLiveReport);
  EXPECT_EQ(w.run(), 0) << w.log() << w.scratch.errors();
  EXPECT_EQ(w.scratch.read("NEWUSER.REP"), kOldArchive + "Earl Early, Eastbrook\r\n");
  EXPECT_FALSE(w.scratch.exists("quarnu.rep.taken"));
  EXPECT_EQ(w.scratch.read("QUARNU.REP"), kLiveReport);
  w.restart();
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(w.scratch.read("NEWUSER.REP"), kOldArchive + "Earl Early, Eastbrook\r\n" + kLiveReport);
  EXPECT_FALSE(w.scratch.exists("QUARNU.REP"));
}

}  // namespace
}  // namespace quarn
