// What the tests of the Win32 services on real files share: a scratch directory of 8.3 name
// under the test's working directory, made current, with the services standing in it and ways to
// make, look at and read its files as another program would; hold_file.exe started as the
// logon program with a file open for writing; and files made with a DACL of the test's choosing.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>

#include "platform/win32/win32_services.h"

namespace quarn::platform::win32 {

// The scratch directory, made current before the services are made (they keep the directory
// they start in as the board) and removed once they have gone. Named after the process, since
// the cases run side by side.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  static void RemoveAll(const std::wstring& dir);

 protected:
  std::wstring saved_;
  std::wstring dir_;
};

class ServicesFixture : public ::testing::Test, protected ScratchDirectory {
 protected:
  void SetUp() override;
  // Made through the services, as a run makes a file.
  void Make(const std::string& name, const std::string& bytes);
  // A file that the services would not make (a working file's), as another program makes it.
  void Put(const std::string& name, const std::string& bytes);
  bool Exists(const std::string& name);
  std::string Bytes(const std::string& name);
  // The 8.3 alias that Windows gave a file of a long name.
  std::string ShortName(const std::string& name);
  // The names the directory lists, in their own case, in the order it lists them.
  std::string Listed();  // sorted, blank between
  // The refusal's code and the extended answer after it; {-1, -1} when there was none.
  template <class F>
  std::pair<int, int> Refused(F f) {
    try {
      f();
    } catch (const Refusal& r) {
      return {r.code(), os_.extended_error()};
    }
    return {-1, -1};
  }
  // What a refusal says of itself; empty when there was none.
  template <class F>
  std::string Reason(F f) {
    try {
      f();
    } catch (const Refusal& r) {
      return r.what();
    }
    return {};
  }

  // How a request ended, for comparing two: "answered", or the refusal or the critical failure
  // with its code, its account and the extended answer after it.
  template <class F>
  std::string Outcome(F f) {
    auto told = [&](const char* kind, int code, const HostAccount& a) {
      return std::string(kind) + " " + std::to_string(code) + " (extended " + std::to_string(os_.extended_error()) +
             ") " + a.call + " " + std::to_string(a.error) + " " + a.path + ": " + a.reason;
    };
    try {
      f();
    } catch (const Refusal& r) {
      return told("refused", r.code(), r.account());
    } catch (const CriticalFailure& c) {
      return told("critical", c.code(), c.account());
    }
    return "answered";
  }

  Win32Services os_{
      Win32Options{.board_wait = std::chrono::milliseconds(200), .writer_wait = std::chrono::milliseconds(300)}};
  std::string drive_;
  std::string board_;  // the directory as a canonical name, with its separator: "Z:\...\W0000ABC\"
};

// hold_file.exe, beside this program, holding PATH as the logon program does until PATH.GO is
// made (let_go), then adding LINE; answers once it holds it.
PROCESS_INFORMATION HoldAsWriter(const std::string& path, const std::string& line);
void let_go(const std::string& path);
// Waits for the holder to end and closes its handles.
void Reap(PROCESS_INFORMATION& process);

// Another program's file made with a security descriptor of the test's choosing: its owner this
// user, its DACL allowing `writers` to write.
bool MakeWritableBy(const std::string& path, WELL_KNOWN_SID_TYPE writers);

}  // namespace quarn::platform::win32
