// The small helpers on handles and names that the files of the Win32 services share (the files
// and devices, the live board, the console). Internal to them: nothing else includes it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/dos_text.h"

namespace quarn::platform::win32 {

// The last component of a canonical name: the file's own name.
inline std::string last_component(const std::string& name) { return name.substr(name.find_last_of(kSeparator) + 1); }

// A wide name as text for a person: bytes below 0x80 as they are, others as "_".
inline std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  return out;
}

inline HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

inline bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

inline bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

inline std::wstring parent_of(const std::wstring& path) {
  auto at = path.find_last_of(L"\\/");
  return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at == 2 ? 3 : at);
}

}  // namespace quarn::platform::win32
