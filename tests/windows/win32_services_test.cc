// Win32Services on real files in a scratch directory, under Wine: the refusal codes as DOS
// gives them, the share modes, the 8.3 listing, the drive and directory, file identity, the
// working files that no alias reaches. The live board's primitives are win32_board_test.cc's.
#include "platform/win32/win32_services.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/win32/win32_errors.h"
#include "platform/working_names.h"
#include "support/services_fixture.h"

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

class Win32ServicesTest : public ServicesFixture {};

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
  // A writer keeps the file from other writers, and from readers (another program, another run)
  // that share no writing; a program that shares the writing with it may read it.
  Win32Services other{Win32Options{.writer_wait = std::chrono::milliseconds(100)}};
  EXPECT_EQ(Refused([&] { other.open(board_ + "QUARNU.REP", Access::read); }).first, refusal::access_denied);
  EXPECT_EQ(other.extended_error(), extended::sharing_violation);
  auto opened_by_a_program = [&](DWORD want, DWORD share) {
    HANDLE h = CreateFileA((board_ + "QUARNU.REP").c_str(), want, share, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return error;
  };
  EXPECT_EQ(opened_by_a_program(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(opened_by_a_program(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), DWORD{0});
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
    Reap(writer);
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

// A file that the run itself has open for writing is read at once beside its writer (no wait
// would end that writer), and what the writer has written, gathered behind or not, is read.
TEST_F(Win32ServicesTest, AFileTheRunWritesIsReadBesideItsWriterAtOnce) {
  Make("PROCESS.LOG", "entry\r\n");
  Win32Services os{Win32Options{.writer_wait = std::chrono::milliseconds(20000)}};
  Handle writer = os.open(board_ + "PROCESS.LOG", Access::read_write);
  os.seek(writer, Origin::end, 0);
  os.write(writer, reinterpret_cast<const std::uint8_t*>("more\r\n"), 6);
  auto start = std::chrono::steady_clock::now();
  Handle reader = os.open(board_ + "PROCESS.LOG", Access::read);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));  // not the 20 s
  std::uint8_t bytes[32];
  std::size_t got = os.read(reader, bytes, sizeof bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "entry\r\nmore\r\n");
  os.close(reader);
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

// A working file's 8.3 alias, which a command tail could name, reaches nothing: it is refused
// for what it is by every request that takes a name, and the directory listing does not show it.
TEST_F(Win32ServicesTest, AWorkingFileCannotBeReachedByItsShortName) {
  const std::string files[] = {"newuser.rep.journal", "quarnu.rep.taken", "quarnu.rep.lock"};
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

// A probe refuses what the open and the create would refuse, by the same steps and as they refuse
// it: the same code, account and extended answer; it answers where they would answer, and opens
// nothing for writing and makes nothing.
TEST_F(Win32ServicesTest, AProbeRefusesWhatTheOpenAndTheCreateRefuse) {
  Make("OLD.REP", "Old Timer\r\n");
  Make("LOCKED.REP", "Old Timer\r\n");
  ASSERT_TRUE(SetFileAttributesA((board_ + "LOCKED.REP").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryA((board_ + "SUB").c_str(), nullptr));
  Put("quarnu.rep.taken", "kept");
  const std::string alias = ShortName("quarnu.rep.taken");
  ASSERT_NE(alias, "quarnu.rep.taken");
  const std::pair<const char*, std::string> names[] = {
      {"a file", "OLD.REP"},
      {"a missing file", "NEW.REP"},
      {"a directory on the way missing", "NODIR\\NEW.REP"},
      {"a read-only file", "LOCKED.REP"},
      {"a directory", "SUB"},
      {"a working file by its alias", alias},
      {"a device", "NUL"},
      {"a device that is not there", "LPT3"},
  };
  for (const auto& [what, name] : names) {
    SCOPED_TRACE(what);
    const std::string canonical = board_ + name;
    const bool there = GetFileAttributesA(canonical.c_str()) != INVALID_FILE_ATTRIBUTES;
    for (Access access : {Access::read, Access::write, Access::read_write}) {
      SCOPED_TRACE(static_cast<int>(access));
      const std::string probed = Outcome([&] { os_.probe(canonical, access); });
      EXPECT_EQ(probed, Outcome([&] { os_.close(os_.open(canonical, access)); }));
    }
    const std::string probed = Outcome([&] { os_.probe_create(canonical); });
    EXPECT_EQ(there, GetFileAttributesA(canonical.c_str()) != INVALID_FILE_ATTRIBUTES) << "the probe made it";
    EXPECT_EQ(probed, Outcome([&] { os_.close(os_.create(canonical)); })) << "create";
    if (!there) DeleteFileA(canonical.c_str());
  }
  EXPECT_EQ(Bytes("OLD.REP"), "Old Timer\r\n");
  EXPECT_EQ(Bytes("quarnu.rep.taken"), "kept");
  SetFileAttributesA((board_ + "LOCKED.REP").c_str(), FILE_ATTRIBUTE_NORMAL);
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
      std::uint8_t bytes[64];
      std::size_t got = os.read(archive, bytes, sizeof bytes);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "Old Timer\r\nHeld Line\r\n");
      os.close(archive);
    } else {
      EXPECT_EQ(refused, std::make_pair(int{refusal::access_denied}, int{extended::sharing_violation}));
      EXPECT_GE(waited, std::chrono::milliseconds(800));
      let_go(path);
    }
    Reap(holder);
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".GO").c_str());
  }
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
