// The small helpers on handles and names that the files of the Win32 services share (the files
// and devices, the live board, the console). Internal to them: nothing else includes it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/dos_text.h"
#include "platform/file_id.h"
#include "platform/handle.h"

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

// A name made by wide() (win32_services.h) as the bytes it was made from: for the services'
// messages, and for text a journal keeps that is made a name again.
inline std::string bytes_of(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) out.push_back(c < 0x100 ? static_cast<char>(c) : '_');
  return out;
}

inline bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// Whether two handles are on one file. A volume serial number of 0 tells nothing: Wine answers
// it for a handle whose file was renamed since it was opened (the taken report's reader).
inline bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         (x.dwVolumeSerialNumber == y.dwVolumeSerialNumber || x.dwVolumeSerialNumber == 0 ||
          y.dwVolumeSerialNumber == 0) &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Which file the information is of: the volume's serial number, the file's index on it and,
// for a file that is only read (reading: the pending report), its creation time as its birth.
// The index alone is no identity over time where the system gives a deleted file's index to the
// next file made (Wine gives the host's inode numbers, which Linux file systems hand out again at
// once; FAT numbers a file by its directory entry). The creation time tells such files apart,
// but it is no identity of a file that is written to: where the file system keeps none (Wine
// over Linux file systems) it follows every write, so that an archive just appended to would no
// longer be the file it was and would not be put back. A report that the run reads is written
// by nobody while the run has it, nor once it is taken; a file that is written has no birth
// here, and is told by its index (NTFS's carries a sequence number that changes when the index
// is given to another file).
inline FileId file_id_of(const BY_HANDLE_FILE_INFORMATION& info, bool reading) {
  FileId id;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (reading) {
    // 100 ns ticks since 1601 as nanoseconds since 1970.
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
    std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) | info.ftCreationTime.dwLowDateTime);
    if (ticks > kTicksTo1970) id.born = (ticks - kTicksTo1970) * 100;
  }
  return id;
}

inline std::wstring parent_of(const std::wstring& path) {
  auto at = path.find_last_of(L"\\/");
  return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at == 2 ? 3 : at);
}

}  // namespace quarn::platform::win32
