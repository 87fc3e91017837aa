// Win32Services on real files in a scratch directory, under Wine: the refusal codes as DOS
// gives them, the share modes, the 8.3 listing, the drive and directory, file identity and the
// pending report taken and dropped.
#include "platform/win32/win32_services.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/win32/win32_errors.h"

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
  EXPECT_TRUE(DeleteFileA(marker.c_str())) << "hold_file.exe never held " << path;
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
TEST_F(Win32ServicesTest, SyncsADirectoryWhateverHoldsItsFile) {
  CreateDirectoryA((board_ + "SUB").c_str(), nullptr);
  Make("HELD.REP", "1");
  Make("FREE.REP", "2");
  Make("GONE.REP", "3");
  Make("SUB\\NEW.REP", "4");
  Handle held = os_.open(board_ + "HELD.REP", Access::read_write);
  os_.seek(held, Origin::end, 0);
  os_.write(held, reinterpret_cast<const std::uint8_t*>("5"), 1);
  os_.remove(board_ + "GONE.REP");
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "the board kept" : "the board not kept");
    if (locked) os_.lock_board();
    for (const char* name : {"HELD.REP", "FREE.REP", "GONE.REP", "SUB\\NEW.REP", "SUB\\NONE.REP"}) {
      EXPECT_NO_THROW(os_.sync_directory(board_ + name)) << name;
    }
  }
  os_.close(held);
  os_.release_board();
  Handle h = os_.open(board_ + "HELD.REP", Access::read);
  std::uint8_t bytes[8];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), os_.read(h, bytes, sizeof bytes)), "15");
  os_.close(h);
  DeleteFileA((board_ + "SUB\\NEW.REP").c_str());
  RemoveDirectoryA((board_ + "SUB").c_str());
}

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

TEST_F(Win32ServicesTest, TakesTheReportThenDropsItWithItsJournal) {
  Make("QUARNU.REP", "Alice\r\n");
  EXPECT_NO_THROW(os_.lock_board());
  Handle reader = os_.open(board_ + "QUARNU.REP", Access::read);
  EXPECT_NO_THROW(os_.take_report(reader, board_ + "QUARNU.REP", board_ + "QUARNU.$$$"));
  EXPECT_FALSE(Exists("QUARNU.REP"));  // writers who open it by name make a new one
  EXPECT_TRUE(Exists("QUARNU.$$$"));
  // While taken, no writer can open it.
  EXPECT_EQ(Refused([&] { os_.open(board_ + "QUARNU.$$$", Access::write); }).second, extended::sharing_violation);
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 7u);
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 0u);
  EXPECT_EQ(os_.keep_journal(board_ + "QUARN.JNL", "journal"), 7u);
  EXPECT_EQ(os_.read_journal(board_ + "QUARN.JNL"), std::optional<std::string>("journal"));
  EXPECT_NO_THROW(os_.drop_report(board_ + "QUARN.JNL"));
  os_.close(reader);
  os_.release_board();
  EXPECT_FALSE(Exists("QUARNU.$$$"));
  EXPECT_FALSE(Exists("QUARN.JNL"));
  EXPECT_EQ(os_.read_journal(board_ + "QUARN.JNL"), std::nullopt);
}

TEST_F(Win32ServicesTest, ReturnsTheReportToItsName) {
  Make("QUARNU.REP", "Alice\r\n");
  Handle reader = os_.open(board_ + "QUARNU.REP", Access::read);
  os_.take_report(reader, board_ + "QUARNU.REP", board_ + "QUARNU.$$$");
  os_.return_report();
  os_.close(reader);
  EXPECT_TRUE(Exists("QUARNU.REP"));
  EXPECT_FALSE(Exists("QUARNU.$$$"));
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
