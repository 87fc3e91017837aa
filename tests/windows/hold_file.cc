// hold_file.exe WHAT PATH SECONDS [LINE]: another Windows program on the board, for the tests
// under Wine. WHAT is "writer" (the logon program with the file PATH open for writing, sharing it
// for reading and writing), "lock" (another run keeping the board of the pending report PATH: the
// lock beside it) or "archive-lock" (another run keeping the archive PATH: the lock beside the
// file its links lead to); the locks are taken as a run takes them, through the Win32 services,
// waiting while anyone else holds them. Once it holds what it holds it makes PATH.HLD, then lets
// go after SECONDS (a decimal fraction may follow), or, for SECONDS "release", once PATH.GO exists
// (the test says when). A writer given LINE adds it, ended by CR LF, at the end of the file just
// before it lets go, as a registration finished while it held the file.
//
// hold_file.exe short PATH: prints the 8.3 alias that Windows gives PATH's last component (cmd's
// dir /x, which shows it too, asks for the volume's label first and fails where it cannot be
// read).
//
// hold_file.exe volumes: prints the drives that Windows lists (GetLogicalDrives, in hex), then
// for C: and Z: "C: label and serial" where GetVolumeInformationW answers, else "C: error N".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32_services.h"
#include "platform/working_names.h"

namespace {

using quarn::platform::Beside;
using quarn::platform::Opening;

// Until the test says so.
void hold_on(const std::wstring& path, const std::wstring& seconds) {
  // The marker appears closed, by a rename: one seen while it was still open to be made could
  // not be deleted by whoever waits for it.
  std::wstring making = path + L".HL~";
  HANDLE marker = CreateFileW(making.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  MoveFileExW(making.c_str(), (path + L".HLD").c_str(), MOVEFILE_REPLACE_EXISTING);
  if (seconds == L"release") {
    while (GetFileAttributesW((path + L".GO").c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(5);
  } else {
    Sleep(static_cast<DWORD>(std::wcstod(seconds.c_str(), nullptr) * 1000));
  }
}

int hold_lock(const std::wstring& path, const std::wstring& seconds, bool archive) {
  const std::string name(path.begin(), path.end());
  quarn::platform::win32::Win32Services os;
  try {
    quarn::platform::Handle lock = os.open_beside(name, Beside{quarn::platform::kLockSuffix, archive, {}},
                                                  Opening::lock, archive ? name : std::string());
    while (!os.try_lock(lock)) Sleep(5);
    hold_on(path, seconds);
    os.close(lock);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hold_file: cannot hold the lock: %s\n", e.what());
    return 3;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"short") {
    wchar_t brief[MAX_PATH];
    DWORD n = GetShortPathNameW(argv[2], brief, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 3;
    std::wstring name(brief, n);
    std::printf("%ls\n", name.substr(name.find_last_of(L"\\/") + 1).c_str());
    return 0;
  }
  if (argc == 2 && std::wstring(argv[1]) == L"volumes") {
    std::printf("drives %08lx\n", GetLogicalDrives());
    for (const wchar_t* root : {L"C:\\", L"Z:\\"}) {
      wchar_t label[MAX_PATH + 1];
      DWORD serial = 0;
      if (GetVolumeInformationW(root, label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0)) {
        std::printf("%lc: label and serial\n", root[0]);
      } else {
        std::printf("%lc: error %lu\n", root[0], GetLastError());
      }
    }
    return 0;
  }
  if (argc != 4 && argc != 5) return 2;
  std::wstring what = argv[1];
  std::wstring path = argv[2];
  if (what == L"lock" || what == L"archive-lock") return hold_lock(path, argv[3], what == L"archive-lock");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
    return 3;
  }
  hold_on(path, argv[3]);
  if (argc == 5) {
    std::string line;
    for (const wchar_t* c = argv[4]; *c; ++c) line.push_back(static_cast<char>(*c));
    line += "\r\n";
    DWORD done = 0;
    SetFilePointer(h, 0, nullptr, FILE_END);
    if (!WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &done, nullptr) || done != line.size()) return 4;
  }
  CloseHandle(h);
  return 0;
}
