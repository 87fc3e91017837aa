/*
 * Builds the names of working files beside a given path, and tells from an open handle which entry
 * the system really reached. The name helpers work on text alone, while the long-name look-ups ask
 * the system and fall back to the path as given, or to an empty string, when it gives no answer.
 * reached_elsewhere joins the two: it compares the handle's long name with the long form of the
 * path asked for, and opens directories only when their texts differ.
 */
#include "platform/win32/win32_working_files.h"

#include "platform/win32/win32_services_internal.h"
#include "platform/working_names.h"

namespace quarn::platform::win32 {

namespace {

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name.
std::wstring last_of(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Only the name is folded to lower case, so suffix must be given in lower case already.
bool ends_with(const std::wstring& name, const char* suffix) {
  std::wstring tail(suffix, suffix + std::char_traits<char>::length(suffix));
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (lower(name[name.size() - tail.size() + i]) != tail[i]) return false;
  }
  return true;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether two directories are one, by their handles.
bool same_directory(const std::wstring& a, const std::wstring& b) {
  auto open = [](const std::wstring& path) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE x = open(a);
  HANDLE y = open(b);
  bool same = x != INVALID_HANDLE_VALUE && y != INVALID_HANDLE_VALUE && same_file(x, y);
  if (x != INVALID_HANDLE_VALUE) CloseHandle(x);
  if (y != INVALID_HANDLE_VALUE) CloseHandle(y);
  return same;
}

}  // namespace

// The directory part keeps its case: C:\Mail\NEW.TXT with ".taken" gives C:\Mail\new.txt.taken.
std::wstring beside(const std::wstring& path, const char* suffix) {
  std::size_t at = path.find_last_of(L"\\/") + 1;
  std::wstring out = path.substr(0, at);
  for (std::size_t i = at; i < path.size(); ++i) out.push_back(lower(path[i]));
  for (const char* c = suffix; *c; ++c) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return out;
}

std::wstring entry_beside(const std::wstring& path, const std::wstring& name) {
  return path.substr(0, path.find_last_of(L"\\/") + 1) + last_of(name);
}

bool working_name(const std::wstring& name) {
  std::wstring last = last_of(name);
  return ends_with(last, kTakenSuffix) || ends_with(last, kJournalSuffix) || ends_with(last, kLockSuffix);
}

std::wstring long_name(const std::wstring& path) {
  if (path.find(L'~') == std::wstring::npos) return path;
  DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  DWORD n = GetLongPathNameW(path.c_str(), out.data(), size);
  // The first size counts the terminating null, a successful n does not; n >= size means the name
  // grew between the two calls.
  if (n == 0 || n >= size) return path;
  out.resize(n);
  return out;
}

std::wstring long_name_of(HANDLE h) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD size = GetFinalPathNameByHandleW(h, nullptr, 0, kFlags);
  if (size == 0) return {};
  std::wstring out(size, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), size, kFlags);
  if (n == 0 || n >= size) return {};
  out.resize(n);
  // The prefix has 8 characters; cutting 7 keeps its last backslash, so \\?\UNC\srv\share becomes
  // \\srv\share.
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + out.substr(7);
  if (out.rfind(L"\\\\?\\", 0) == 0) return out.substr(4);
  return out;
}

bool reached_elsewhere(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;  // the reparse point itself, as asked
  }
  std::wstring reached = long_name_of(h);
  if (reached.empty()) return false;
  std::wstring asked = long_name(path);
  if (!same_text(last_of(reached), last_of(asked))) return true;
  std::wstring reached_in = parent_of(reached), asked_in = parent_of(asked);
  // Differing texts may still name one directory, so the handles decide; a directory that cannot
  // be opened counts as different.
  return !same_text(reached_in, asked_in) && !same_directory(reached_in, asked_in);
}

std::wstring nt_name(const std::wstring& path) {
  if (path.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

}  // namespace quarn::platform::win32
