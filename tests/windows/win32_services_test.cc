// Win32Services on real files in a scratch directory, under Wine: the refusal codes as DOS
// gives them, the share modes, the 8.3 listing, the drive and directory, file identity, the
// pending report taken and dropped, the working files and the archive's hold.
#include "platform/win32/win32_services.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/win32/win32_errors.h"
#include "platform/working_names.h"

namespace quarn::platform::win32 {
namespace {

TEST(Win32Errors, MapThroughOneTable) {
  struct Case {
    DWORD error;
    bool on_create;
    std::uint8_t refusal;
    std::uint8_t extended;
    int critical;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, false, 2, 2, -1},     {ERROR_PATH_NOT_FOUND, false, 3, 3, -1},
      {ERROR_INVALID_NAME, false, 3, 3, -1},       {ERROR_TOO_MANY_OPEN_FILES, false, 4, 4, -1},
      {ERROR_ACCESS_DENIED, false, 5, 5, -1},      {ERROR_SHARING_VIOLATION, false, 5, 0x20, -1},
      {ERROR_LOCK_VIOLATION, false, 5, 0x21, -1},  {ERROR_FILE_EXISTS, true, 5, 0x52, -1},
      {ERROR_DISK_FULL, false, 0x27, 0x27, -1},    {ERROR_DISK_FULL, true, 5, 0x52, -1},
      {ERROR_WRITE_PROTECT, false, 5, 0x13, 0x00}, {ERROR_NOT_READY, false, 5, 0x15, 0x02},
      {ERROR_GEN_FAILURE, false, 5, 0x1F, 0x0C},   {ERROR_NOT_SUPPORTED, false, 5, 5, -1},  // anything else
  };
  for (const Case& c : cases) {
    ErrorMeaning m = error_meaning(c.error, c.on_create);
    EXPECT_EQ(m.refusal, c.refusal) << c.error;
    EXPECT_EQ(m.extended, c.extended) << c.error;
    EXPECT_EQ(m.critical, c.critical) << c.error;
  }
}

// A scratch directory of 8.3 name under the test's working directory, made current; named after
// the process, since the cases run side by side.
class Win32ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    saved_ = here;
    wchar_t name[16];
    swprintf(name, 16, L"W%07lX", GetCurrentProcessId() & 0xFFFFFFF);
    dir_ = saved_ + L"\\" + name;
    const std::wstring& dir = dir_;
    RemoveAll(dir);
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    drive_ = std::string(1, static_cast<char>('A' + os_.current_drive())) + ":\\";
    board_ = drive_ + os_.current_directory(os_.current_drive() + 1) + "\\";
  }
  void TearDown() override {
    SetCurrentDirectoryW(saved_.c_str());
    RemoveAll(dir_);
  }
  static void RemoveAll(const std::wstring& dir) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((dir + L"\\" + name).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }
  void Make(const std::string& name, const std::string& bytes) {
    Handle h = os_.create(board_ + name);
    os_.write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    os_.close(h);
  }
  // A file that the services would not make (a working file's), as another program makes it.
  void Put(const std::string& name, const std::string& bytes) {
    HANDLE h =
        CreateFileA((board_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
  }
  bool Exists(const std::string& name) {
    return GetFileAttributesA((board_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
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
  std::string Bytes(const std::string& name) {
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
  // The 8.3 alias that Windows gave a file of a long name.
  std::string ShortName(const std::string& name) {
    char brief[MAX_PATH];
    DWORD n = GetShortPathNameA((board_ + name).c_str(), brief, MAX_PATH);
    std::string path(brief, n < MAX_PATH ? n : 0);
    return path.substr(path.find_last_of('\\') + 1);
  }

  Win32Services os_{
      Win32Options{.board_wait = std::chrono::milliseconds(200), .writer_wait = std::chrono::milliseconds(300)}};
  std::wstring saved_;
  std::wstring dir_;
  std::string drive_;
  std::string board_;
};

TEST_F(Win32ServicesTest, DriveAndDirectoryAreWindowsOwn) {
  EXPECT_TRUE(os_.drive_valid(os_.current_drive() + 1));
  EXPECT_FALSE(os_.drive_valid(27));
  std::string dir = os_.current_directory(os_.current_drive() + 1);
  EXPECT_EQ(dir.substr(dir.size() - 9, 2), "\\W");
  EXPECT_EQ(dir.find(':'), std::string::npos);
  EXPECT_NE(dir.front(), '\\');
}

TEST_F(Win32ServicesTest, MissingFilesAndPathsAreRefusedWithDosCodes) {
  EXPECT_EQ(Refused([&] { os_.open(board_ + "NOSUCH.REP", Access::read); }).first, refusal::file_not_found);
  EXPECT_EQ(Refused([&] { os_.open(board_ + "NODIR\\X.REP", Access::read); }).first, refusal::path_not_found);
  EXPECT_EQ(Refused([&] { os_.create(board_ + "NODIR\\X.REP"); }).first, refusal::path_not_found);
  EXPECT_EQ(Refused([&] { os_.remove(board_ + "NOSUCH.REP"); }).first, refusal::file_not_found);
}

// Every refusal keeps what it was: the call that refused (the request, for a rule of the
// services' own), the system's error (0 for such a rule) and the name it was on.
TEST_F(Win32ServicesTest, RefusalsSayTheCallTheErrorAndThePath) {
  Make("LOCKED.TXT", "x");
  ASSERT_TRUE(SetFileAttributesA((board_ + "LOCKED.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* what;
    std::function<void()> request;
    std::uint8_t code;
    std::string call;
    int error;
    std::string path;
  };
  const Case cases[] = {
      {"a missing file", [&] { os_.open(board_ + "NOSUCH.REP", Access::read); }, refusal::file_not_found, "CreateFileW",
       ERROR_FILE_NOT_FOUND, board_ + "NOSUCH.REP"},
      {"a missing directory", [&] { os_.create(board_ + "NODIR\\X.REP"); }, refusal::path_not_found, "CreateFileW",
       ERROR_PATH_NOT_FOUND, board_ + "NODIR\\X.REP"},
      {"deleting a missing file", [&] { os_.remove(board_ + "NOSUCH.REP"); }, refusal::file_not_found, "DeleteFileW",
       ERROR_FILE_NOT_FOUND, board_ + "NOSUCH.REP"},
      {"deleting a read-only file", [&] { os_.remove(board_ + "LOCKED.TXT"); }, refusal::access_denied, "remove", 0,
       board_ + "LOCKED.TXT"},
      {"deleting a device", [&] { os_.remove(board_ + "NUL"); }, refusal::access_denied, "remove", 0, board_ + "NUL"},
      {"a handle that is not open", [&] { os_.seek(99, Origin::start, 0); }, refusal::invalid_handle, "seek", 0, ""},
      {"a pattern that matches nothing", [&] { os_.find_first(board_ + "*.NON"); }, refusal::file_not_found,
       "find_first", 0, board_},
      {"a drive that is not there", [&] { os_.current_directory(27); }, refusal::invalid_drive, "current_directory", 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.request();
      ADD_FAILURE() << "not refused";
    } catch (const Refusal& r) {
      EXPECT_EQ(r.code(), c.code);
      EXPECT_EQ(r.call(), c.call);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(r.path(), c.path);
      EXPECT_FALSE(r.account().reason.empty()) << r.what();
    }
  }
  SetFileAttributesA((board_ + "LOCKED.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32ServicesTest, ShareModesAreDosOwn) {
  Make("QUARNU.REP", "Alice\r\n");
  Handle writer = os_.open(board_ + "QUARNU.REP", Access::write);
  // A writer keeps the file to itself.
  EXPECT_EQ(Refused([&] { os_.open(board_ + "QUARNU.REP", Access::read); }),
            std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
  os_.close(writer);
  // Readers share it with readers, not with writers.
  Handle a = os_.open(board_ + "QUARNU.REP", Access::read);
  Handle b = os_.open(board_ + "QUARNU.REP", Access::read);
  EXPECT_EQ(Refused([&] { os_.open(board_ + "QUARNU.REP", Access::read_write); }),
            std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(b, bytes, sizeof bytes), 7u);
  os_.close(a);
  os_.close(b);
}

// hold_file.exe, beside this program, holding PATH as the logon program does until PATH.GO is
// made (let_go), then adding LINE; answers once it holds it.
PROCESS_INFORMATION HoldAsWriter(const std::string& path, const std::string& line) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"hold_file.exe";
  auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  std::wstring command = L"\"" + exe + L"\" writer \"" + wide(path) + L"\" release \"" + wide(line) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "hold_file.exe did not start: " << GetLastError();
    return process;
  }
  std::string marker = path + ".HLD";
  // However long it takes a busy machine to start it.
  while (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES &&
         WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    Sleep(5);
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_TRUE(DeleteFileA(marker.c_str())) << "hold_file.exe never held " << path << " (exit code " << code << ")";
  return process;
}

void let_go(const std::string& path) {
  HANDLE go =
      CreateFileA((path + ".GO").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(go, INVALID_HANDLE_VALUE);
  CloseHandle(go);
}

// A writer that holds the report is waited for, as on Linux: one that lets go within the wait
// (as soon as the reader has begun to wait) gives the reader the file with what it added; one
// that keeps it past the wait leaves the sharing violation standing once the wait is over, and
// the file as the writer left it.
TEST_F(Win32ServicesTest, AReaderWaitsForTheWriterUpToTheWait) {
  for (bool within : {true, false}) {
    SCOPED_TRACE(within ? "a writer that lets go within the wait" : "a writer that keeps it past the wait");
    Make("QUARNU.REP", "Alice\r\n");
    const std::string path = board_ + "QUARNU.REP";
    int waits = 0;
    Win32Services os{
        Win32Options{.writer_wait = within ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(800),
                     .waiting = [&](Wait what) {
                       waits += what == Wait::writer;
                       if (within) let_go(path);
                     }}};
    PROCESS_INFORMATION writer = HoldAsWriter(path, "Bob");
    auto start = std::chrono::steady_clock::now();
    Handle reader = -1;
    std::pair<int, int> refused{-1, -1};
    try {
      reader = os.open(path, Access::read);
    } catch (const Refusal& r) {
      refused = {r.code(), os.extended_error()};
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waits, 1);  // it was held when asked
    if (within) {
      ASSERT_GE(reader, 0);
      std::uint8_t bytes[32];
      std::size_t got = os.read(reader, bytes, sizeof bytes);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "Alice\r\nBob\r\n");
      os.close(reader);
    } else {
      EXPECT_EQ(refused, std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
      EXPECT_GE(waited, std::chrono::milliseconds(800));
      let_go(path);
    }
    WaitForSingleObject(writer.hProcess, INFINITE);
    CloseHandle(writer.hProcess);
    CloseHandle(writer.hThread);
    if (!within) {
      Handle after = os.open(path, Access::read);
      std::uint8_t bytes[32];
      std::size_t got = os.read(after, bytes, sizeof bytes);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "Alice\r\nBob\r\n");  // nothing lost
      os.close(after);
    }
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".GO").c_str());
  }
}

// The directory sync flushes what Windows lets it reach, whoever holds the file: the run's own
// writer (which shares no writing), nobody, a name just deleted, the board's own directory while
// the run keeps it, a directory below it. None of them is a failure.
// Writes gathered behind and reads answered ahead leave the files as their requests say, with
// requests on other handles, seeks, a cut and the close between them.
TEST_F(Win32ServicesTest, WritesBehindAndReadsAheadAsTheRequestsSay) {
  Make("OTHER.REP", std::string(3000, 'o'));
  std::string want;
  Handle a = os_.create(board_ + "A.REP");
  Handle other = os_.open(board_ + "OTHER.REP", Access::read);
  std::uint8_t block[512];
  for (int i = 0; i < 2000; ++i) {
    for (std::size_t j = 0; j < sizeof block; ++j) block[j] = static_cast<std::uint8_t>(i * 31 + j);
    ASSERT_EQ(os_.write(a, block, sizeof block), sizeof block);
    want.append(reinterpret_cast<char*>(block), sizeof block);
    if (i % 300 == 7) {
      std::uint8_t got[512];
      if (os_.read(other, got, sizeof got) == 0) os_.seek(other, Origin::start, 0);
      EXPECT_EQ(os_.seek(a, Origin::end, 0), want.size());  // what is held is in the file's size
    }
    if (i == 1000) {  // a cut half-way: the file ends here, and goes on from here
      os_.seek(a, Origin::start, 100000);
      os_.write(a, nullptr, 0);
      want.resize(100000);
    }
  }
  os_.close(other);
  os_.close(a);
  Handle r = os_.open(board_ + "A.REP", Access::read);
  std::string got;
  for (std::size_t n; (n = os_.read(r, block, 500)) > 0;) got.append(reinterpret_cast<char*>(block), n);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  // A seek forgets what was read ahead.
  EXPECT_EQ(os_.seek(r, Origin::start, 70000), 70000u);
  ASSERT_EQ(os_.read(r, block, 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), want.substr(70000, 8));
  os_.close(r);
}

// A file that the run itself has open for writing is refused at once: no wait would end it.
TEST_F(Win32ServicesTest, TheRunsOwnWriterIsNotWaitedFor) {
  Make("PROCESS.LOG", "entry\r\n");
  Win32Services os{Win32Options{.writer_wait = std::chrono::milliseconds(20000)}};
  Handle writer = os.open(board_ + "PROCESS.LOG", Access::read_write);
  auto start = std::chrono::steady_clock::now();
  std::pair<int, int> refused{-1, -1};
  try {
    os.open(board_ + "PROCESS.LOG", Access::read);
  } catch (const Refusal& r) {
    refused = {r.code(), os.extended_error()};
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));  // not the 20 s
  EXPECT_EQ(refused, std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
  os.close(writer);
}

TEST_F(Win32ServicesTest, ListsNormalFilesByDosPatterns) {
  Make("A.REP", "");
  Make("B.REP", "");
  Make("C.TXT", "");
  CreateDirectoryA((board_ + "D.REP").c_str(), nullptr);
  std::string first = os_.find_first(board_ + "*.REP");
  std::string second = os_.find_next();
  EXPECT_EQ(Refused([&] { os_.find_next(); }).first, refusal::no_more_files);
  EXPECT_TRUE((first == "A.REP" && second == "B.REP") || (first == "B.REP" && second == "A.REP")) << first << second;
  EXPECT_EQ(os_.find_first(board_ + "?.TXT"), "C.TXT");
  EXPECT_EQ(Refused([&] { os_.find_first(board_ + "*.LOG"); }).first, refusal::file_not_found);
  RemoveDirectoryA((board_ + "D.REP").c_str());
}

TEST_F(Win32ServicesTest, FileIdentityTellsOneFileFromTwo) {
  Make("ONE.REP", "1");
  Make("TWO.REP", "2");
  Handle a = os_.open(board_ + "ONE.REP", Access::read);
  Handle b = os_.open(board_ + "ONE.REP", Access::read);
  Handle c = os_.open(board_ + "TWO.REP", Access::read_write);
  EXPECT_TRUE(os_.file_id(a).known());
  EXPECT_EQ(os_.file_id(a), os_.file_id(b));
  EXPECT_NE(os_.file_id(a), os_.file_id(c));
  os_.close(a);
  os_.close(b);
  // A file written to, cut and written again is still the same file.
  FileId before = os_.file_id(c);
  Sleep(20);
  for (std::size_t size : {std::size_t{70000}, std::size_t{0}, std::size_t{3}}) {
    os_.seek(c, Origin::start, 0);
    std::string bytes(size, 'x');
    os_.write(c, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    os_.write(c, nullptr, 0);
    EXPECT_EQ(os_.file_id(c), before) << size;
  }
  os_.close(c);
}

// A report that a journal kept the identity of, deleted, is not the next report made in its
// place, though the system may give the new one the deleted one's index (Wine gives the host's
// inode numbers, which Linux hands out again at once); one that is still there, renamed, is.
TEST_F(Win32ServicesTest, ADeletedReportIsNotTheNextOneMadeInItsPlace) {
  Make("QUARNU.REP", "Alice\r\n");
  Handle first = os_.open(board_ + "QUARNU.REP", Access::read);
  FileId kept = os_.file_id(first);
  os_.close(first);
  ASSERT_TRUE(MoveFileA((board_ + "QUARNU.REP").c_str(), (board_ + "QUARNU.OLD").c_str()));
  EXPECT_TRUE(os_.still_there(board_ + "QUARNU.OLD", kept));
  // The next report is made later, as a writer makes it after the run: once the file system's
  // clock has moved on from the first one's making.
  for (bool later = false; !later;) {
    Make("PROBE.TMP", "");
    Handle probe = os_.open(board_ + "PROBE.TMP", Access::read);
    later = os_.file_id(probe).born != kept.born;
    os_.close(probe);
    os_.remove(board_ + "PROBE.TMP");
    if (!later) Sleep(1);
  }
  ASSERT_TRUE(DeleteFileA((board_ + "QUARNU.OLD").c_str()));
  Make("QUARNU.REP", "Bob\r\n");
  Handle next = os_.open(board_ + "QUARNU.REP", Access::read);
  EXPECT_FALSE(same_file_kept(kept, os_.file_id(next)));
  os_.close(next);
  EXPECT_FALSE(os_.still_there(board_ + "QUARNU.REP", kept));
  EXPECT_FALSE(os_.still_there(board_ + "QUARNU.OLD", kept));
}

TEST_F(Win32ServicesTest, TakesTheReportUnderItsPrivateNameThenDropsIt) {
  Make("QUARNU.REP", "Alice\r\n");
  EXPECT_NO_THROW(os_.lock_board());
  Handle reader = os_.open_report(board_ + "QUARNU.REP", "");
  FileId id = os_.file_id(reader);
  EXPECT_EQ(os_.taken_report_place(), "");
  EXPECT_NO_THROW(os_.take_report(reader, board_ + "QUARNU.REP"));
  EXPECT_FALSE(Exists("QUARNU.REP"));  // writers who open it by name make a new one
  EXPECT_TRUE(Exists("quarnu.rep.taken"));
  const std::string place = os_.taken_report_place();
  EXPECT_EQ(place, board_ + "quarnu.rep.taken");
  EXPECT_TRUE(os_.still_there(place, id));
  // While taken, no writer can open it.
  EXPECT_EQ(Refused([&] { os_.open(board_ + "quarnu.rep.taken", Access::write); }).first, refusal::access_denied);
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 7u);
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 0u);
  EXPECT_NO_THROW(os_.drop_report());
  os_.close(reader);
  os_.release_board();
  EXPECT_FALSE(Exists("quarnu.rep.taken"));
  EXPECT_FALSE(os_.still_there(place, id));
}

TEST_F(Win32ServicesTest, ReturnsTheReportToItsName) {
  Make("QUARNU.REP", "Alice\r\n");
  Handle reader = os_.open_report(board_ + "QUARNU.REP", "");
  os_.take_report(reader, board_ + "QUARNU.REP");
  os_.return_report();
  os_.close(reader);
  EXPECT_EQ(Bytes("QUARNU.REP"), "Alice\r\n");
  EXPECT_FALSE(Exists("quarnu.rep.taken"));
}

// A report that an earlier run took and could not finish is read first, under its private name,
// and taken where it lies; one that an earlier version left under its own name gets the private
// name first. A new report under the report's name waits for the next run.
TEST_F(Win32ServicesTest, AReportAnEarlierRunTookGoesFirst) {
  struct Case {
    std::string what;
    std::string left_as;  // where the earlier run left it
    std::string left;     // the earlier version's name, as open_report is told it
  };
  const Case cases[] = {{"taken by this version", "quarnu.rep.taken", ""},
                        {"taken by an earlier version", "QUARNU.RUN", "QUARNU.RUN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.left_as, "Earlier\r\n");
    Make("QUARNU.REP", "Later\r\n");
    Handle reader = os_.open_report(board_ + "QUARNU.REP", c.left.empty() ? "" : board_ + c.left);
    std::uint8_t bytes[16];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), os_.read(reader, bytes, sizeof bytes)), "Earlier\r\n");
    EXPECT_NO_THROW(os_.take_report(reader, board_ + "QUARNU.REP"));
    EXPECT_EQ(os_.taken_report_place(), board_ + "quarnu.rep.taken");
    EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 0u);
    EXPECT_NO_THROW(os_.drop_report());
    os_.close(reader);
    EXPECT_FALSE(Exists("quarnu.rep.taken"));
    EXPECT_FALSE(Exists("QUARNU.RUN"));
    EXPECT_EQ(Bytes("QUARNU.REP"), "Later\r\n");
    DeleteFileA((board_ + "QUARNU.REP").c_str());
  }
}

// Another program's file made with a security descriptor of the test's choosing: its owner this
// user, its DACL allowing `writers` to write.
bool MakeWritableBy(const std::string& path, WELL_KNOWN_SID_TYPE writers) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  if (!CreateWellKnownSid(writers, nullptr, sid, &sid_size)) return false;
  HANDLE token = nullptr;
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
  LocalFree(acl);
  return made;
}

// What is found under the journal's name is trusted only as this user's own: a regular file of
// one name that nobody else may write. Anything else there is refused, naming it and saying why,
// whether the run reads the journal or would make it; and it is left as it is.
TEST_F(Win32ServicesTest, AJournalThatIsNotThisUsersOwnIsRefused) {
  const std::string journal = "newuser.rep.journal";
  struct Case {
    std::string what;
    std::function<bool(const std::string& path)> leave;
  };
  const Case cases[] = {
      {"a directory", [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }},
      {"a second name of a file outside",
       [&](const std::string& path) {
         Make("OUTSIDE.CFG", "forged");
         return CreateHardLinkA(path.c_str(), (board_ + "OUTSIDE.CFG").c_str(), nullptr) != 0;
       }},
      {"a file that everyone may write", [](const std::string& path) { return MakeWritableBy(path, WinWorldSid); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.leave(board_ + journal));
    for (const char* asked : {"read", "keep"}) {
      SCOPED_TRACE(asked);
      std::pair<int, int> refused{-1, -1};
      std::string reason;
      try {
        if (asked == std::string("read")) os_.read_journal(board_ + "NEWUSER.REP");
        if (asked == std::string("keep")) os_.keep_journal(board_ + "NEWUSER.REP", "journal");
      } catch (const Refusal& r) {
        refused = {r.code(), os_.extended_error()};
        reason = r.what();
      }
      EXPECT_EQ(refused, std::make_pair(int{refusal::access_denied}, int{refusal::access_denied}));
      EXPECT_NE(reason.find(kNotOwnWorkingFile), std::string::npos) << reason;
      EXPECT_NE(reason.find(journal), std::string::npos) << reason;
    }
    DWORD attributes = GetFileAttributesA((board_ + journal).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryA((board_ + journal).c_str());
    } else {
      EXPECT_EQ(Bytes(journal), "forged");
      DeleteFileA((board_ + journal).c_str());
    }
    DeleteFileA((board_ + "OUTSIDE.CFG").c_str());
  }
}

// The journal this run keeps is its own: made anew beside the archive, read back as it was
// written, never made over another, and gone once dropped.
TEST_F(Win32ServicesTest, TheJournalIsKeptBesideItsFileAsThisUsersOwn) {
  const std::string archive = board_ + "NEWUSER.REP";
  EXPECT_EQ(os_.read_journal(archive), std::nullopt);
  EXPECT_EQ(os_.keep_journal(archive, "journal"), 7u);
  EXPECT_TRUE(Exists("newuser.rep.journal"));
  EXPECT_EQ(os_.read_journal(archive), std::optional<std::string>("journal"));
  EXPECT_NE(Reason([&] { os_.keep_journal(archive, "another"); }).find(kNotOwnWorkingFile), std::string::npos);
  EXPECT_EQ(os_.read_journal(archive), std::optional<std::string>("journal"));
  EXPECT_NO_THROW(os_.drop_journal(archive));
  EXPECT_FALSE(Exists("newuser.rep.journal"));
  EXPECT_EQ(os_.read_journal(archive), std::nullopt);
  EXPECT_NO_THROW(os_.drop_journal(archive));  // none is no failure
}

// An earlier version's working file is read with whether it is this user's own; what is no
// regular file of one name is none.
TEST_F(Win32ServicesTest, AnEarlierVersionsWorkingFileIsReadForWhatItIs) {
  Make("QUARNU.JNL", "QUARN journal 1\r\n");
  std::optional<LeftFile> own = os_.read_left_file(board_ + "QUARNU.JNL");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->bytes, "QUARN journal 1\r\n");
  EXPECT_TRUE(own->own);
  ASSERT_TRUE(MakeWritableBy(board_ + "QUARNU.RUN", WinWorldSid));
  std::optional<LeftFile> shared = os_.read_left_file(board_ + "QUARNU.RUN");
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->own);
  DeleteFileA((board_ + "QUARNU.RUN").c_str());
  ASSERT_TRUE(CreateHardLinkA((board_ + "QUARNU.RUN").c_str(), (board_ + "QUARNU.JNL").c_str(), nullptr));
  EXPECT_EQ(os_.read_left_file(board_ + "QUARNU.RUN"), std::nullopt);
  DeleteFileA((board_ + "QUARNU.RUN").c_str());
  CreateDirectoryA((board_ + "QUARNU.RUN").c_str(), nullptr);
  EXPECT_EQ(os_.read_left_file(board_ + "QUARNU.RUN"), std::nullopt);
  RemoveDirectoryA((board_ + "QUARNU.RUN").c_str());
  EXPECT_EQ(os_.read_left_file(board_ + "QUARNU.RUN"), std::nullopt);
}

// A working file's 8.3 alias, which a command tail could name, reaches nothing: it is refused
// for what it is by every request that takes a name, and the directory listing does not show it.
TEST_F(Win32ServicesTest, AWorkingFileCannotBeReachedByItsShortName) {
  const std::string files[] = {"newuser.rep.journal", "quarnu.rep.taken"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Put(file, "kept");
    std::string brief = ShortName(file);
    ASSERT_FALSE(brief.empty());
    ASSERT_NE(brief, file);  // Windows gave it an alias
    const std::pair<const char*, std::function<void()>> requests[] = {
        {"read", [&] { os_.close(os_.open(board_ + brief, Access::read)); }},
        {"append", [&] { os_.close(os_.open(board_ + brief, Access::read_write)); }},
        {"write", [&] { os_.close(os_.open(board_ + brief, Access::write)); }},
        {"create", [&] { os_.close(os_.create(board_ + brief)); }},
        {"remove", [&] { os_.remove(board_ + brief); }},
    };
    for (const auto& [what, request] : requests) {
      SCOPED_TRACE(what);
      std::string reason = Reason(request);
      EXPECT_NE(reason.find(kNotOwnWorkingFile), std::string::npos) << reason;
      EXPECT_EQ(os_.extended_error(), refusal::access_denied);
    }
    EXPECT_EQ(Bytes(file), "kept");
    EXPECT_EQ(Refused([&] { os_.find_first(board_ + "*.*"); }).first, refusal::file_not_found);
    DeleteFileA((board_ + file).c_str());
  }
}

// A file to be appended to (the archive, which several boards may share) that another program
// has open is waited for, as a run waits for another on the board: one that lets go within the
// wait gives the run the file with what it added; one that keeps it past the wait leaves the
// sharing violation standing, and the file as it was.
TEST_F(Win32ServicesTest, AFileToBeAppendedToWaitsForWhoeverHasIt) {
  for (bool within : {true, false}) {
    SCOPED_TRACE(within ? "a holder that lets go within the wait" : "a holder that keeps it past the wait");
    Make("NEWUSER.REP", "Old Timer\r\n");
    const std::string path = board_ + "NEWUSER.REP";
    int waits = 0;
    Win32Services os{
        Win32Options{.board_wait = within ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(800),
                     .waiting = [&](Wait what) {
                       waits += what == Wait::file;
                       if (within) let_go(path);
                     }}};
    PROCESS_INFORMATION holder = HoldAsWriter(path, "Held Line");
    auto start = std::chrono::steady_clock::now();
    Handle archive = -1;
    std::pair<int, int> refused{-1, -1};
    try {
      archive = os.open(path, Access::read_write);
    } catch (const Refusal& r) {
      refused = {r.code(), os.extended_error()};
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waits, 1);
    if (within) {
      ASSERT_GE(archive, 0);
      EXPECT_NO_THROW(os.lock_file(archive));
      std::uint8_t bytes[64];
      std::size_t got = os.read(archive, bytes, sizeof bytes);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "Old Timer\r\nHeld Line\r\n");
      os.close(archive);
    } else {
      EXPECT_EQ(refused, std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
      EXPECT_GE(waited, std::chrono::milliseconds(800));
      let_go(path);
    }
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".GO").c_str());
  }
}

// The archive held for the run alone is written and read through its own handle as before, and
// let go as it is closed: the next run holds it at once.
TEST_F(Win32ServicesTest, AHeldFileIsLetGoAsItIsClosed) {
  Make("NEWUSER.REP", "Old Timer\r\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int waits = 0;
    Win32Services os{Win32Options{.board_wait = std::chrono::milliseconds(300), .waiting = [&](Wait) { ++waits; }}};
    Handle archive = os.open(board_ + "NEWUSER.REP", Access::read_write);
    EXPECT_NO_THROW(os.lock_file(archive));
    EXPECT_EQ(os.seek(archive, Origin::end, 0), 11u + 6u * run);
    os.write(archive, reinterpret_cast<const std::uint8_t*>("Line\r\n"), 6);
    os.seek(archive, Origin::start, 0);
    std::uint8_t bytes[64];
    EXPECT_EQ(os.read(archive, bytes, sizeof bytes), 17u + 6u * run);
    os.close(archive);
    EXPECT_EQ(waits, 0);
  }
  EXPECT_EQ(Bytes("NEWUSER.REP"), "Old Timer\r\nLine\r\nLine\r\n");
}

// The print job's name is the program's, the date and a mark of the run's own, the same for as
// long as the run lasts; another run's is another.
TEST_F(Win32ServicesTest, ThePrintJobHasANameOfTheRunsOwn) {
  Win32Services other{Win32Options{.spooler = false}};
  auto text = [](const Date& d) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", d.month, d.day, d.year);
    return "QUARN " + std::string(date) + " ";
  };
  std::string before = text(os_.date());
  std::string job = os_.print_job();
  std::string after = text(os_.date());  // the day may have turned meanwhile
  EXPECT_EQ(job, os_.print_job());
  EXPECT_NE(job, other.print_job());
  ASSERT_EQ(job.size(), std::string("QUARN 12-23-2026 0123456789abcdef").size()) << job;
  EXPECT_TRUE(job.substr(0, 17) == before || job.substr(0, 17) == after) << job;
  EXPECT_EQ(job.find_first_not_of("0123456789abcdef", 17), std::string::npos) << job;
  EXPECT_NO_THROW(other.cancel_print_job(job));  // no spooler asked: nothing to cancel
}

TEST_F(Win32ServicesTest, SeeksAndCutsAsDosDoes) {
  Make("A.REP", "0123456789");
  Handle h = os_.open(board_ + "A.REP", Access::read_write);
  EXPECT_EQ(os_.seek(h, Origin::end, 0), 10u);
  EXPECT_EQ(os_.seek(h, Origin::start, 4), 4u);
  EXPECT_EQ(os_.write(h, nullptr, 0), 0u);  // cut here
  EXPECT_EQ(os_.seek(h, Origin::end, 0), 4u);
  EXPECT_EQ(Refused([&] { os_.seek(h, Origin::end, -10); }).first, refusal::seek_error);
  os_.close(h);
}

}  // namespace
}  // namespace quarn::platform::win32
