// hold_file.exe WHAT PATH SECONDS: another Windows program on the board, for the tests under
// Wine. WHAT is "writer" (the logon program with the pending report open for writing, sharing
// it for reading and writing) or "board" (another run keeping the board). Once it holds PATH it
// makes PATH.HLD, then lets go after SECONDS.
#include <windows.h>

#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  std::wstring what = argv[1];
  std::wstring path = argv[2];
  HANDLE h = what == L"board"
                 ? CreateFileW(path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                 : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  HANDLE marker = CreateFileW((path + L".HLD").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10) * 1000));
  CloseHandle(h);
  return 0;
}
