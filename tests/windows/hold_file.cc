// hold_file.exe WHAT PATH SECONDS [LINE]: another Windows program on the board, for the tests
// under Wine. WHAT is "writer" (the logon program with the pending report open for writing,
// sharing it for reading and writing) or "board" (another run keeping the board). Once it holds
// PATH it makes PATH.HLD, then lets go after SECONDS (a decimal fraction may follow), or, for
// SECONDS "release", once PATH.GO exists (the test says when). A writer given LINE adds it,
// ended by CR LF, at the end of the file just before it lets go, as a registration finished
// while it held the file.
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
  HANDLE h = what == L"board" ? CreateFileW(path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                              : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
    return 3;
  }
  // The marker appears closed, by a rename: one seen while it was still open to be made could
  // not be deleted by whoever waits for it.
  std::wstring making = path + L".HL~";
  HANDLE marker = CreateFileW(making.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  MoveFileExW(making.c_str(), (path + L".HLD").c_str(), MOVEFILE_REPLACE_EXISTING);
  if (std::wstring(argv[3]) == L"release") {
    while (GetFileAttributesW((path + L".GO").c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(5);
  } else {
    Sleep(static_cast<DWORD>(std::wcstod(argv[3], nullptr) * 1000));
  }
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
