/*
 * Gives the Win32 tests a directory of their own and ways to make and look at files in it, mostly
 * by calling Windows directly instead of the services. ScratchDirectory moves the whole process
 * into a fresh directory, and SetUp takes the board from whatever directory is current when it
 * runs. HoldAsWriter, let_go and Reap drive a second process and belong in that order: it holds
 * the file, is told to let go, and is waited for.
 */
#include "support/services_fixture.h"

#include <aclapi.h>

#include <cstdio>
#include <set>

namespace quarn::platform::win32 {

ScratchDirectory::ScratchDirectory() {
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  saved_ = here;
  wchar_t name[16];
  // The mask keeps 28 bits, seven hex digits, so the name has eight characters and fits 8.3:
  // process 4660 (hex 1234) gets W0001234.
  swprintf(name, 16, L"W%07lX", GetCurrentProcessId() & 0xFFFFFFF);
  dir_ = saved_ + L"\\" + name;
  // An earlier process with the same number may have left its directory behind.
  RemoveAll(dir_);
  EXPECT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
  EXPECT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
}

ScratchDirectory::~ScratchDirectory() {
  // Windows does not remove a directory that is a process's current one, so the process steps out
  // first.
  SetCurrentDirectoryW(saved_.c_str());
  RemoveAll(dir_);
}

void ServicesFixture::SetUp() {
  // current_drive counts from 0 for A, so 2 gives C:\, while current_directory below is asked with
  // a number one higher, 3 for C.
  drive_ = std::string(1, static_cast<char>('A' + os_.current_drive())) + ":\\";
  board_ = drive_ + os_.current_directory(os_.current_drive() + 1) + "\\";
}

// Works depth first, because RemoveDirectoryW takes only an empty directory. Where dir does not
// exist, the search finds nothing and the last call fails without effect.
void ScratchDirectory::RemoveAll(const std::wstring& dir) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveAll(dir + L"\\" + name);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW((dir + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((dir + L"\\" + name).c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

// Goes through the services, unlike Put, which makes its file with Windows's own calls.
void ServicesFixture::Make(const std::string& name, const std::string& bytes) {
  Handle h = os_.create(board_ + name);
  os_.write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  os_.close(h);
}

void ServicesFixture::Put(const std::string& name, const std::string& bytes) {
  HANDLE h =
      CreateFileA((board_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failure here returns from Put only; the test that called it runs on, marked as failed.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD done = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
}

bool ServicesFixture::Exists(const std::string& name) {
  return GetFileAttributesA((board_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ServicesFixture::Bytes(const std::string& name) {
  HANDLE h = CreateFileA((board_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  std::string out;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

std::string ServicesFixture::ShortName(const std::string& name) {
  char brief[MAX_PATH];
  DWORD n = GetShortPathNameA((board_ + name).c_str(), brief, MAX_PATH);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed. Both that case and a failure (0) end in an empty name.
  std::string path(brief, n < MAX_PATH ? n : 0);
  return path.substr(path.find_last_of('\\') + 1);
}

std::string ServicesFixture::Listed() {
  // The set sorts the names, so the text does not depend on the order in which the file system
  // lists them: B.TXT and A.TXT give "A.TXT B.TXT".
  std::set<std::string> listed;
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA((board_ + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") listed.insert(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::string names;
  for (const std::string& name : listed) names += (names.empty() ? "" : " ") + name;
  return names;
}

// Returns once the child holds the file, or has ended without doing so. If it could not be
// started, the answer is all zero, which Reap passes over.
PROCESS_INFORMATION HoldAsWriter(const std::string& path, const std::string& line) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"hold_file.exe";
  // Widens one char at a time, which suits ASCII text.
  auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  // The quotes keep an empty line as an argument of its own, for which hold_file adds a bare CR
  // LF.
  std::wstring command = L"\"" + exe + L"\" writer \"" + wide(path) + L"\" release \"" + wide(line) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "hold_file.exe did not start: " << GetLastError();
    return process;
  }
  // The loop below waits for this marker but also polls the process, so a child that ends early
  // cannot hang the test.
  std::string marker = path + ".HLD";
  // However long it takes a busy machine to start it.
  while (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES &&
         WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    Sleep(5);
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  // Deleting the marker both proves that it appeared and clears it for the next hold on the same
  // path.
  EXPECT_TRUE(DeleteFileA(marker.c_str())) << "hold_file.exe never held " << path << " (exit code " << code << ")";
  return process;
}

// The child looks only for the file's existence, so it stays empty. It is not deleted here, and a
// later hold on the same path would find it and let go at once.
void let_go(const std::string& path) {
  HANDLE go =
      CreateFileA((path + ".GO").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(go, INVALID_HANDLE_VALUE);
  CloseHandle(go);
}

void Reap(PROCESS_INFORMATION& process) {
  if (process.hProcess == nullptr) return;
  // Waits without limit, so a writer must have been told to let go before this.
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Cleared so that a second Reap of the same process does nothing.
  process = {};
}

// Makes a new file owned by the current user, with an access list of one entry that gives the
// writers' group full access. CREATE_NEW makes it fail where the path already exists.
bool MakeWritableBy(const std::string& path, WELL_KNOWN_SID_TYPE writers) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  if (!CreateWellKnownSid(writers, nullptr, sid, &sid_size)) return false;
  HANDLE token = nullptr;
  // The owner's SID lies inside this buffer and the descriptor only points to it, so the buffer
  // must outlive the file's creation.
  BYTE user[256];
  DWORD user_size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &user_size) != 0;
  CloseHandle(token);
  if (!known) return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a name, hence the cast.
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
  SECURITY_DESCRIPTOR sd{};
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&sd, reinterpret_cast<TOKEN_USER*>(user)->User.Sid, FALSE);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  bool made = h != INVALID_HANDLE_VALUE && WriteFile(h, "forged", 6, &done, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Set again once made, as a program changes who may write a file (Wine keeps a file's
  // permissions in its host mode, which the process's umask cuts as the file is made).
  made = made && SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
  // Freed only now, as both the descriptor and the second setting of the permissions use the list.
  LocalFree(acl);
  return made;
}

}  // namespace quarn::platform::win32
