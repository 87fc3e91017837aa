// The live board's primitives over Win32 on real files, under Wine: where the working files lie
// and what a file is found to be; renames that never replace and only move the file expected,
// the report given back under the very name it was taken from; deletes of the file expected
// alone; the openings; the locks, which one handle holds at a time and a look tells without
// taking, on files made for the board's writers alone; the report held against writers; a
// killed run's report found where its journal kept it.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_access.h"
#include "platform/win32/win32_services.h"
#include "platform/working_names.h"
#include "support/patience.h"
#include "support/services_fixture.h"

namespace quarn::platform::win32 {
namespace {

const Beside kTaken{kTakenSuffix, false, {}};
const Beside kJournal{kJournalSuffix, true, {}};
const Beside kLock{kLockSuffix, false, {}};
const Beside kEntry{"", false, {}};

class Win32BoardTest : public ServicesFixture {
 protected:
  std::string report() const { return board_ + "QUARNU.REP"; }
  std::string archive() const { return board_ + "NEWUSER.REP"; }
  // The entry that the services found, by its last component.
  static std::string last(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }
  FileId id_of(const std::string& name, const Beside& beside = kEntry) { return os_.look_beside(name, beside).id; }
};

// A working file lies beside its file, under its name in lower case and its suffix; a name's own
// entry is found as the directory lists it, in its own case, and an entry named exactly is that
// entry; the archive's, where no archive is made yet, in its directory as the system reaches it.
// What is at each place is looked at as the entry itself.
TEST_F(Win32BoardTest, WorkingFilesLieBesideTheirFilesAndAreFoundAsListed) {
  Put("quarnu.rep", "Alice\r\n");  // as a Linux writer of a shared board makes it
  char long_name[MAX_PATH];
  const DWORD n = GetLongPathNameA(board_.c_str(), long_name, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string reached(long_name, n);  // the board's directory by its long names, as listed
  Put("quarnu.rep.taken", "Earlier\r\n");
  struct Case {
    std::string what;
    std::string name;
    Beside beside;
    FileFacts::Kind kind;
    std::string path;
  };
  const Case cases[] = {
      {"the report's own entry, as listed", report(), kEntry, FileFacts::Kind::file, board_ + "quarnu.rep"},
      {"the taken report", report(), kTaken, FileFacts::Kind::file, board_ + "quarnu.rep.taken"},
      {"the board's lock, not made yet", report(), kLock, FileFacts::Kind::missing, board_ + "quarnu.rep.lock"},
      {"the journal beside an archive not made yet, in its directory as it is reached", archive(), kJournal,
       FileFacts::Kind::missing, reached + "newuser.rep.journal"},
      {"an entry named exactly", report(), Beside{"", false, "quarnu.rep.taken"}, FileFacts::Kind::file,
       board_ + "quarnu.rep.taken"},
      {"an entry named by its whole path", report(), Beside{"", false, board_ + "quarnu.rep"}, FileFacts::Kind::file,
       board_ + "quarnu.rep"},
      {"a device", board_ + "NUL", kTaken, FileFacts::Kind::missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileFacts f = os_.look_beside(c.name, c.beside);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.path, c.path);
  }
  FileFacts board = os_.board_facts();
  EXPECT_EQ(board.kind, FileFacts::Kind::directory);
  EXPECT_TRUE(board.own);
  // Its path, for a person, names the directory the services started in.
  EXPECT_EQ(os_.look_place(board.path).id, board.id) << board.path;
  EXPECT_EQ(board.id, os_.look_beside(report(), kEntry).directory);
}

// What a file is, as the board's rules judge it: what kind, how many names, whose, who else may
// write it; the same whether looked at by its place or on a handle.
TEST_F(Win32BoardTest, FactsTellWhatAFileIsAndWhoMayWriteIt) {
  struct Case {
    std::string what;
    std::function<bool(const std::string& path)> make;
    FileFacts::Kind kind;
    std::uint32_t names;
    bool others_write;
    bool read_only;
  };
  const Case cases[] = {
      {"a file of this user's", [&](const std::string&) { return Put("quarnu.rep.taken", "x"), true; },
       FileFacts::Kind::file, 1, false, false},
      {"a directory", [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; },
       FileFacts::Kind::directory, 1, false, false},
      {"a second name of another file",
       [&](const std::string& path) {
         Make("OUTSIDE.CFG", "forged");
         return CreateHardLinkA(path.c_str(), (board_ + "OUTSIDE.CFG").c_str(), nullptr) != 0;
       },
       FileFacts::Kind::file, 2, false, false},
      {"a file that everyone may write", [](const std::string& path) { return MakeWritableBy(path, WinWorldSid); },
       FileFacts::Kind::file, 1, true, false},
      {"a read-only file",
       [&](const std::string& path) {
         Put("quarnu.rep.taken", "x");
         return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
       },
       FileFacts::Kind::file, 1, false, true},
  };
  const FileId board = os_.board_facts().id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = board_ + "quarnu.rep.taken";
    ASSERT_TRUE(c.make(path));
    FileFacts f = os_.look_beside(report(), kTaken);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.names, c.names);
    EXPECT_TRUE(f.own);
    EXPECT_FALSE(f.owner.empty());
    EXPECT_NE(f.owner_text.find(f.owner), std::string::npos) << f.owner_text;
    EXPECT_EQ(f.other_writer, c.others_write ? "every account" : "");
    EXPECT_EQ(f.read_only, c.read_only);
    EXPECT_TRUE(f.id.known());
    EXPECT_EQ(f.directory, board);  // the same directory as entries come and go in it
    Handle h = os_.open_beside(report(), kTaken, Opening::read, {});
    FileFacts on_handle = os_.facts(h);
    EXPECT_EQ(on_handle.kind, f.kind);
    EXPECT_EQ(on_handle.id, f.id);
    EXPECT_EQ(on_handle.other_writer, f.other_writer);
    os_.close(h);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (c.kind == FileFacts::Kind::directory) RemoveDirectoryA(path.c_str());
    DeleteFileA(path.c_str());
    DeleteFileA((board_ + "OUTSIDE.CFG").c_str());
  }
}

// Who may write a file, its owner's account named as the facts name it: this user may write its
// own; an account that the DACL leaves out may not, unless every account may.
TEST_F(Win32BoardTest, WhoMayWriteAFileIsAskedOnItsHandle) {
  Make("NEWUSER.REP", "Old Timer\r\n");
  ASSERT_TRUE(MakeWritableBy(board_ + "SHARED.REP", WinWorldSid));
  const std::string me = os_.look_beside(archive(), kEntry).owner;
  const std::string anonymous = "S-1-5-7";
  Handle own = os_.open(archive(), Access::read_write);
  Handle shared = os_.open(board_ + "SHARED.REP", Access::read_write);
  EXPECT_TRUE(os_.may_write_it(own, me));
  EXPECT_FALSE(os_.may_write_it(own, anonymous));
  EXPECT_TRUE(os_.may_write_it(shared, anonymous));
  EXPECT_FALSE(os_.may_write_it(own, "not a SID"));
  EXPECT_FALSE(os_.may_write_it(99, me));
  os_.close(own);
  os_.close(shared);
}

// The report is taken by renaming it beside itself and given back under the very entry it was
// taken from, in its own case: a report that a Linux writer of a shared board made as
// "quarnu.rep" comes back as "quarnu.rep", so that the writer adds to it rather than making a
// second one.
TEST_F(Win32BoardTest, TheReportIsGivenBackUnderTheVeryNameItWasTakenFrom) {
  Put("quarnu.rep", "Alice\r\n");
  Handle reader = os_.open(report(), Access::read);
  const FileId id = os_.facts(reader).id;
  const std::string entry = os_.look_beside(report(), kEntry).path;
  EXPECT_EQ(last(entry), "quarnu.rep");
  EXPECT_TRUE(os_.rename_beside(report(), kEntry, kTaken, id));
  EXPECT_EQ(Listed(), "quarnu.rep.taken");
  // Its reader reads on; writers who open the report by name make a new one.
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 7u);
  EXPECT_TRUE(os_.rename_beside(report(), kTaken, Beside{"", false, entry}, id));
  EXPECT_EQ(Listed(), "quarnu.rep");  // not QUARNU.REP beside it
  EXPECT_EQ(Bytes("quarnu.rep"), "Alice\r\n");
  os_.close(reader);
}

// A rename never replaces what has the name it goes to (in any case), and moves only the file
// it is told: one that took the name meanwhile, or none, is refused as not found, and nothing
// moves.
TEST_F(Win32BoardTest, ARenameNeverReplacesAndMovesOnlyTheFileExpected) {
  struct Case {
    std::string what;
    std::function<void()> meanwhile;
    std::optional<bool> renamed;  // nullopt: refused as not found
    std::string listed;
  };
  const Case cases[] = {
      {"the name free", [] {}, true, "quarnu.rep.taken"},
      {"the name taken", [&] { Put("quarnu.rep.taken", "Other\r\n"); }, false, "QUARNU.REP quarnu.rep.taken"},
      {"the name taken in other letters", [&] { Put("QUARNU.REP.TAKEN", "Other\r\n"); }, false,
       "QUARNU.REP QUARNU.REP.TAKEN"},
      {"another file under the report's name",
       [&] {
         DeleteFileA(report().c_str());
         Put("QUARNU.REP", "Another\r\n");
       },
       std::nullopt, "QUARNU.REP"},
      {"the report gone", [&] { DeleteFileA(report().c_str()); }, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("QUARNU.REP", "Alice\r\n");
    const FileId id = id_of(report());
    c.meanwhile();
    std::optional<bool> renamed;
    std::pair<int, int> refused = Refused([&] { renamed = os_.rename_beside(report(), kEntry, kTaken, id); });
    EXPECT_EQ(renamed, c.renamed);
    if (!c.renamed) {
      EXPECT_EQ(refused.first, refusal::file_not_found);
    }
    EXPECT_EQ(Listed(), c.listed);
    for (const char* name : {"QUARNU.REP", "quarnu.rep.taken"}) DeleteFileA((board_ + name).c_str());
  }
}

// A delete takes the file it is told and no other (an empty identity: whatever is there, an
// empty directory too), read-only or not, and is durable once it answers; a file this run reads
// goes at once, its reader answering the end from then on.
TEST_F(Win32BoardTest, ADeleteTakesOnlyTheFileExpected) {
  Put("quarnu.rep.taken", "Alice\r\n");
  FileId id = id_of(report(), kTaken);
  Put("OTHER.REP", "Other\r\n");
  EXPECT_EQ(Refused([&] { os_.remove_beside(report(), kTaken, id_of(board_ + "OTHER.REP"), Removal::durable); }).first,
            refusal::file_not_found);
  EXPECT_EQ(Bytes("quarnu.rep.taken"), "Alice\r\n");
  Handle reader = os_.open_beside(report(), kTaken, Opening::read, {});
  ASSERT_TRUE(os_.hold_report(reader));
  EXPECT_NO_THROW(os_.remove_beside(report(), kTaken, id, Removal::durable));
  EXPECT_FALSE(Exists("quarnu.rep.taken"));
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 0u);
  os_.let_go_report(reader, 0, report(), kTaken);
  os_.close(reader);
  EXPECT_EQ(Refused([&] { os_.remove_beside(report(), kTaken, id, Removal::durable); }).first, refusal::file_not_found);

  // A read-only one goes too, as on Linux; so does one whose removal need not be durable.
  Put("quarnu.rep.taken", "Read only\r\n");
  ASSERT_TRUE(SetFileAttributesA((board_ + "quarnu.rep.taken").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_NO_THROW(os_.remove_beside(report(), kTaken, id_of(report(), kTaken), Removal::lazy));
  EXPECT_FALSE(Exists("quarnu.rep.taken"));

  ASSERT_TRUE(CreateDirectoryA((board_ + "quarnu.rep.taken").c_str(), nullptr));
  Put("quarnu.rep.taken\\INSIDE.TXT", "x");
  EXPECT_EQ(Refused([&] { os_.remove_beside(report(), kTaken, FileId{}, Removal::durable); }).first,
            refusal::access_denied);
  DeleteFileA((board_ + "quarnu.rep.taken\\INSIDE.TXT").c_str());
  EXPECT_NO_THROW(os_.remove_beside(report(), kTaken, FileId{}, Removal::durable));
  EXPECT_FALSE(Exists("quarnu.rep.taken"));
}

// Each opening as the board uses it: reading what is there as it is (a directory too); adding
// to a file that is there; a lock's file made where it is missing and shared by every run that
// opens it; a journal made anew, never over anything that has its name, which stays as it was.
TEST_F(Win32BoardTest, EachOpeningAsTheBoardUsesIt) {
  ASSERT_TRUE(CreateDirectoryA((board_ + "quarnu.rep.taken").c_str(), nullptr));
  Handle directory = os_.open_beside(report(), kTaken, Opening::read, {});
  EXPECT_EQ(os_.facts(directory).kind, FileFacts::Kind::directory);
  os_.close(directory);
  EXPECT_EQ(Refused([&] { os_.open_beside(report(), kTaken, Opening::append, {}); }).first, refusal::access_denied);
  RemoveDirectoryA((board_ + "quarnu.rep.taken").c_str());

  Make("NEWUSER.REP", "Old Timer\r\n");
  Handle journal = os_.open_beside(archive(), kJournal, Opening::make, archive());
  os_.write(journal, reinterpret_cast<const std::uint8_t*>("journal\r\n"), 9);
  os_.close(journal);
  std::string reason = Reason([&] { os_.open_beside(archive(), kJournal, Opening::make, archive()); });
  EXPECT_NE(reason.find("something has its name already"), std::string::npos) << reason;
  Handle mark = os_.open_beside(archive(), kJournal, Opening::append, {});
  os_.write(mark, reinterpret_cast<const std::uint8_t*>("printed\r\n"), 9);
  os_.close(mark);
  EXPECT_EQ(Bytes("newuser.rep.journal"), "journal\r\nprinted\r\n");
  FileFacts made = os_.look_beside(archive(), kJournal);
  EXPECT_TRUE(made.own);
  EXPECT_EQ(made.other_writer, "");

  EXPECT_EQ(Refused([&] { os_.open_beside(report(), kLock, Opening::append, {}); }).first, refusal::file_not_found);
  Handle first = os_.open_beside(report(), kLock, Opening::lock, {});
  Handle again = os_.open_beside(report(), kLock, Opening::lock, {});
  EXPECT_EQ(os_.facts(first).id, os_.facts(again).id);
  EXPECT_EQ(os_.facts(first).size, 0u);
  os_.close(first);
  os_.close(again);
  EXPECT_TRUE(Exists("quarnu.rep.lock"));  // it stays, for the next run

  reason = Reason([&] { os_.open_beside(board_ + "LPT1", kLock, Opening::lock, {}); });
  EXPECT_NE(reason.find("a device"), std::string::npos) << reason;
}

// A probe of an opening refuses what the opening would refuse, as it refuses it, and answers
// where it would answer; it makes nothing and writes nothing.
TEST_F(Win32BoardTest, AProbeOfAnOpeningRefusesWhatTheOpeningRefuses) {
  Make("NEWUSER.REP", "Old Timer\r\n");
  const std::string journal = board_ + "newuser.rep.journal";
  struct State {
    const char* what;
    std::string name;  // the working file's, beside it
    std::function<void(const std::string& place)> make;
  };
  auto nothing = [](const std::string&) {};
  auto file = [&](const std::string& place) { Put(last(place), "kept"); };
  const State states[] = {
      {"nothing there", archive(), nothing},
      {"a file", archive(), file},
      {"a read-only file", archive(),
       [&](const std::string& place) {
         file(place);
         SetFileAttributesA(place.c_str(), FILE_ATTRIBUTE_READONLY);
       }},
      {"a directory", archive(), [](const std::string& place) { CreateDirectoryA(place.c_str(), nullptr); }},
      {"a directory on the way missing", board_ + "NODIR\\NEW.REP", nothing},
      {"a device", board_ + "LPT1", nothing},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    for (Opening how : {Opening::read, Opening::append, Opening::lock, Opening::make}) {
      SCOPED_TRACE(static_cast<int>(how));
      state.make(journal);
      const DWORD before = GetFileAttributesA(journal.c_str());
      const std::string probed = Outcome([&] { os_.probe_beside(state.name, kJournal, how); });
      EXPECT_EQ(GetFileAttributesA(journal.c_str()), before) << "the probe made it";
      EXPECT_EQ(probed, Outcome([&] { os_.close(os_.open_beside(state.name, kJournal, how, archive())); }));
      if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        EXPECT_EQ(Bytes("newuser.rep.journal"), "kept");
      }
      SetFileAttributesA(journal.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(journal.c_str());
      RemoveDirectoryA(journal.c_str());
    }
  }
}

// The room left on the volume of a working file's place: the bytes this user may still take,
// its clusters' size, and no count of entries; nothing where the system does not say.
TEST_F(Win32BoardTest, TheRoomBesideAFileIsItsVolumes) {
  std::optional<Room> room = os_.room_beside(archive(), kJournal);
  ASSERT_TRUE(room.has_value());
  EXPECT_GT(room->bytes, 0u);
  EXPECT_EQ(room->entries, UINT64_MAX);
  EXPECT_GE(room->block, 512u);
  EXPECT_EQ(room->block & (room->block - 1), 0u) << room->block;  // a power of two
  EXPECT_FALSE(os_.room_beside(board_ + "NODIR\\NEW.REP", kJournal).has_value());
  EXPECT_FALSE(os_.room_beside(board_ + "LPT1", kJournal).has_value());
}

// The lock on a board is held by one handle at a time, another run's or another program's, until
// that handle is closed; a look tells whether it is held without taking it.
TEST_F(Win32BoardTest, ALockIsHeldByOneHandleAtATimeAndALookTakesNothing) {
  Win32Services other;
  EXPECT_EQ(os_.lock_holder(report(), kLock), std::nullopt);  // no lock file yet: none is made
  EXPECT_FALSE(Exists("quarnu.rep.lock"));
  Handle mine = os_.open_beside(report(), kLock, Opening::lock, {});
  Handle theirs = other.open_beside(report(), kLock, Opening::lock, {});
  EXPECT_EQ(os_.lock_holder(report(), kLock), std::nullopt);  // open, and nobody holds it
  EXPECT_TRUE(os_.try_lock(mine));
  EXPECT_TRUE(os_.try_lock(mine));  // held already
  for (int look = 0; look < 3; ++look) {
    std::optional<LockHolder> holder = other.lock_holder(report(), kLock);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->process, 0);  // Windows does not say who
    EXPECT_FALSE(other.try_lock(theirs));
  }
  os_.close(mine);
  EXPECT_TRUE(other.try_lock(theirs));
  EXPECT_TRUE(os_.lock_holder(report(), kLock));
  other.close(theirs);
  EXPECT_EQ(os_.lock_holder(report(), kLock), std::nullopt);

  // Another program that holds it (hold_file.exe, as another run takes it).
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe(self, n);
  exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"hold_file.exe";
  const std::string name = report();
  std::wstring command = L"\"" + exe + L"\" lock \"" + std::wstring(name.begin(), name.end()) + L"\" release";
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  ASSERT_TRUE(testing::wait_until([&] { return Exists("QUARNU.REP.HLD"); }));
  Handle waiting = os_.open_beside(report(), kLock, Opening::lock, {});
  EXPECT_FALSE(os_.try_lock(waiting));
  EXPECT_TRUE(os_.lock_holder(report(), kLock));
  let_go(report());
  EXPECT_TRUE(testing::wait_until([&] { return os_.try_lock(waiting); }));
  Reap(process);
  os_.close(waiting);
  DeleteFileA((report() + ".HLD").c_str());
  DeleteFileA((report() + ".GO").c_str());
}

// The DACL a working file is made with: this user may read, write and delete it, and each
// account and group that the model's DACL lets write (OWNER RIGHTS standing for the model's
// owner) is granted the lock's reading and writing, or the journal's reading; nobody who may
// only read the model, nobody whom an earlier ACE denies writing, nothing an ACE only passes on.
TEST(Win32WorkingAcl, GrantsTheWorkingFileToTheModelsWritersAlone) {
  const std::wstring user = L"S-1-5-21-1-2-3-1000";
  const std::wstring writer = L"S-1-5-21-1-2-3-1001", reader = L"S-1-5-21-1-2-3-1002", denied = L"S-1-5-21-1-2-3-1003",
                     passed_on = L"S-1-5-21-1-2-3-1004", model_owner = L"S-1-5-21-1-2-3-1005";
  struct Case {
    std::wstring what;
    std::wstring model;              // SDDL
    std::set<std::wstring> granted;  // besides this user
  };
  const Case cases[] = {
      {L"a board that others may only read (as Wine shows a 0755 directory)",
       L"O:" + user + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")(A;OICI;0x1200a9;;;WD)",
       {L"S-1-5-18"}},
      {L"writers, readers, a denied writer, an ACE only passed on, OWNER RIGHTS",
       L"O:" + model_owner + L"D:(A;;0x1200a9;;;" + reader + L")(D;;FA;;;" + denied + L")(A;;FA;;;" + denied +
           L")(A;OIIO;FA;;;" + passed_on + L")(A;;0x1201bf;;;" + writer + L")(A;;FA;;;OW)(A;;FA;;;CO)",
       {writer, model_owner}},
      {L"a board that every account may write",
       L"O:" + user + L"D:(A;;FA;;;" + user + L")(A;;0x1301bf;;;WD)",
       {L"S-1-1-0"}},
      {L"a NULL DACL", L"", {L"S-1-1-0"}},
  };
  PSID me = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(user.c_str(), &me));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what.begin(), c.what.end()));
    PSECURITY_DESCRIPTOR sd = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;  // none given: a NULL DACL
    PSID owner = nullptr;
    if (!c.model.empty()) {
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.model.c_str(), SDDL_REVISION_1, &sd, nullptr));
      GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
      GetSecurityDescriptorOwner(sd, &owner, &defaulted);
    }
    for (Grant grant : {Grant::write, Grant::read}) {
      std::vector<std::uint8_t> acl = working_acl(dacl, owner, me, grant);
      ASSERT_FALSE(acl.empty());
      std::set<std::wstring> granted;
      auto* list = reinterpret_cast<ACL*>(acl.data());
      for (DWORD i = 0; i < list->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(list, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        LPWSTR text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &text));
        std::wstring who = text;
        LocalFree(text);
        DWORD rights = who == user             ? FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE
                       : grant == Grant::write ? FILE_GENERIC_READ | FILE_GENERIC_WRITE
                                               : FILE_GENERIC_READ;
        EXPECT_EQ(allowed->Mask, rights) << std::string(who.begin(), who.end());
        if (who != user) granted.insert(who);
      }
      EXPECT_EQ(granted, c.granted);
    }
    if (sd != nullptr) LocalFree(sd);
  }
  LocalFree(me);
}

// The report held against writers: not while a writer has it open (the logon program adding a
// registration); once none has, it is held, and no writer can open it until it is let go.
TEST_F(Win32BoardTest, TheReportIsHeldAgainstWritersOnceNoneHasItOpen) {
  Put("quarnu.rep.taken", "Alice\r\n");
  const std::string path = board_ + "quarnu.rep.taken";
  PROCESS_INFORMATION writer = HoldAsWriter(path, "Bob");
  Handle held = os_.open_beside(report(), kTaken, Opening::read, {});
  EXPECT_FALSE(os_.hold_report(held));
  let_go(path);
  EXPECT_TRUE(testing::wait_until([&] { return os_.hold_report(held); }));
  Reap(writer);
  EXPECT_EQ(Bytes("quarnu.rep.taken"), "Alice\r\nBob\r\n");
  auto open_to_write = [&] {
    HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = w == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    return error;
  };
  EXPECT_EQ(open_to_write(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(os_.held_without_leases());
  os_.let_go_report(held, 12, report(), kTaken);
  EXPECT_EQ(open_to_write(), DWORD{0});
  os_.close(held);
  DeleteFileA((path + ".GO").c_str());
}

// A killed run's report, found where its journal kept it: looked at as what it is, read, and
// deleted only while it is that file. A report deleted is not the next one made in its place,
// though the system may give the new one the deleted one's index (Wine gives the host's inode
// numbers, which Linux hands out again at once): their birth tells them apart.
TEST_F(Win32BoardTest, AKilledRunsReportIsFoundWhereItsJournalKeptIt) {
  Put("quarnu.rep.taken", "Alice\r\n");
  const FileFacts kept = os_.look_beside(report(), kTaken);
  const std::string place = kept.path;
  EXPECT_TRUE(same_file_kept(kept.id, os_.look_place(place).id));
  Handle reader = os_.open_place(place);
  std::uint8_t bytes[16];
  EXPECT_EQ(os_.read(reader, bytes, sizeof bytes), 7u);
  os_.close(reader);
  ASSERT_TRUE(MoveFileA(place.c_str(), (board_ + "QUARNU.OLD").c_str()));
  EXPECT_TRUE(same_file_kept(kept.id, os_.look_place(board_ + "QUARNU.OLD").id));  // renamed, it is the same
  EXPECT_EQ(os_.look_place(place).kind, FileFacts::Kind::missing);
  // The next report is made later, as a writer makes it after the run: once the file system's
  // clock has moved on from the first one's making.
  for (bool later = false; !later;) {
    Put("PROBE.TMP", "");
    later = os_.look_place(board_ + "PROBE.TMP").id.born != kept.id.born;
    DeleteFileA((board_ + "PROBE.TMP").c_str());
    if (!later) Sleep(1);
  }
  ASSERT_TRUE(DeleteFileA((board_ + "QUARNU.OLD").c_str()));
  Put("quarnu.rep.taken", "Bob\r\n");
  EXPECT_FALSE(same_file_kept(kept.id, os_.look_place(place).id));
  EXPECT_EQ(Refused([&] { os_.remove_place(place, kept.id); }).first, refusal::file_not_found);
  EXPECT_EQ(Bytes("quarnu.rep.taken"), "Bob\r\n");
  EXPECT_NO_THROW(os_.remove_place(place, os_.look_place(place).id));
  EXPECT_FALSE(Exists("quarnu.rep.taken"));
  ASSERT_TRUE(CreateDirectoryA(place.c_str(), nullptr));
  std::string reason = Reason([&] { os_.open_place(place); });
  EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
  EXPECT_EQ(Refused([&] { os_.remove_place(place, FileId{}); }).first, refusal::file_not_found);
  RemoveDirectoryA(place.c_str());
}

// A working file's entry made durable, whoever holds the file: the run's own writer (which shares
// no writing), nobody, a name just deleted, a directory below the board. None is a failure.
TEST_F(Win32BoardTest, EntriesAreMadeDurableWhoeverHoldsTheirFiles) {
  Make("NEWUSER.REP", "Old Timer\r\n");
  Handle journal = os_.open_beside(archive(), kJournal, Opening::make, archive());
  EXPECT_NO_THROW(os_.sync_beside(archive(), kJournal));
  os_.close(journal);
  EXPECT_NO_THROW(os_.sync_beside(archive(), kJournal));
  os_.remove_beside(archive(), kJournal, FileId{}, Removal::durable);
  EXPECT_NO_THROW(os_.sync_beside(archive(), kJournal));
  CreateDirectoryA((board_ + "SUB").c_str(), nullptr);
  Put("SUB\\QUARNU.REP", "x");
  EXPECT_NO_THROW(os_.sync_beside(board_ + "SUB\\QUARNU.REP", kEntry));
  EXPECT_NO_THROW(os_.sync_beside(board_ + "LPT1", kTaken));  // a device: nothing
}

}  // namespace
}  // namespace quarn::platform::win32
