// A board that other accounts may write, run by root as a nightly job is, on the real binary:
// whatever another account leaves in the board (forged working files, links to files outside,
// directories and FIFOs under the working files' names, a file renamed over the report as the
// run takes it) changes no file outside the board, byte or time; the run takes the board
// owner's identity, so that what it makes is that account's; and a board of root's that others
// may write is refused. The board belongs to the account quarnbbs; quarnevil, in its group,
// leaves things in it.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/journal.h"
#include "support/accounts.h"
#include "support/held_run.h"
#include "support/live_board.h"
#include "support/prerequisite.h"

namespace quarn::live_board {
namespace {

using testing::Account;

// What a file outside the board is: its bytes and its times, for "nothing changed".
struct Look {
  bool exists = false;
  std::string bytes;
  struct timespec modified {
  }, changed{};
  friend bool operator==(const Look& a, const Look& b) {
    return a.exists == b.exists && a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
  }
};

Look look_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return Look{true, testing::file_bytes(path), st.st_mtim, st.st_ctim};
}

bool owned_by(const std::string& path, uid_t uid) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == uid;
}

class LiveBoardTrust : public PrintingTest {
 public:
  void SetUp() override {
    PrintingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QUARN_REQUIRE(::geteuid() == 0, "root, to run as the nightly job and to make the accounts");
    bbs = testing::test_account("quarnbbs");
    QUARN_REQUIRE(bbs.has_value(), "the account quarnbbs (useradd)");
    evil = testing::test_account("quarnevil", bbs);
    QUARN_REQUIRE(evil.has_value(), "the account quarnevil (useradd)");
    outside = scratch.root() + "/outside";
    std::filesystem::create_directories(outside);
    // Files outside the board: root's own, and one the board's account could write itself (which
    // only the rule on links keeps the run away from).
    for (const auto& [name, owner] : std::map<std::string, uid_t>{{"root.conf", 0}, {"bbs.conf", bbs->uid}}) {
      std::string path = outside + "/" + name;
      testing::write_file(path, "root:x:0:0:root:/root:/bin/bash\n");
      ::chown(path.c_str(), owner, owner == 0 ? 0 : bbs->gid);
      ::chmod(path.c_str(), 0644);
    }
    ::chmod(outside.c_str(), 0777);  // so that a link's target could be made there
  }

  // A board of quarnbbs's that its group may write, with an archive, a log and a pending report.
  Board board(const std::string& name) {
    Board b = board_in(scratch.root() + "/" + name, scratch.root() + "/" + name + ".out");
    std::filesystem::create_directories(b.dir);
    b.write("process.log", kOldLog);
    b.write("newuser.rep", kOldArchive);
    b.write("quarnu.rep", kReport);
    for (const char* file : {"", "/process.log", "/newuser.rep", "/quarnu.rep"}) {
      ::chown((b.dir + file).c_str(), bbs->uid, bbs->gid);
    }
    ::chmod(b.dir.c_str(), 02775);
    return b;
  }

  // Every file outside the board, as it is now.
  std::map<std::string, Look> outside_now() const {
    std::map<std::string, Look> out;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
      out[entry.path().string()] = look_at(entry.path().string());
    }
    for (const char* name : {"root.conf", "bbs.conf", "made.conf"})
      out[outside + "/" + name] = look_at(outside + "/" + name);
    return out;
  }

  bool as_evil(const std::function<bool()>& what) const { return testing::as_account(*evil, what); }

  // A board of root's own (0755, its files root's), in `parent` (the scratch root by default).
  Board root_board(const std::string& name, const std::string& parent = "") {
    Board b = board(parent.empty() ? name : parent + "/" + name);
    for (const char* file : {"", "/process.log", "/newuser.rep", "/quarnu.rep"}) {
      ::chown((b.dir + file).c_str(), 0, 0);
    }
    ::chmod(b.dir.c_str(), 0755);
    return b;
  }
  // A directory of quarnevil's own (0755), beside the board's.
  std::string evil_directory(const Board& beside, const std::string& name) {
    std::string dir = std::filesystem::path(beside.dir).parent_path().string() + "/" + name;
    std::filesystem::create_directories(dir);
    ::chown(dir.c_str(), evil->uid, evil->gid);
    ::chmod(dir.c_str(), 0755);
    return dir;
  }

  std::optional<Account> bbs, evil;
  std::string outside;
  const std::string kReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";
};

struct Attack {
  std::string what;
  // Leaves its things in the board (as quarnevil), and answers what the run must log.
  std::function<std::string(LiveBoardTrust&, Board&)> leave;
  int status = 1;    // the run's: stopped, unless it goes through (0) or cannot even log (255)
  std::string said;  // what its line on standard error gives as the reason, with the file's name
};

TEST_F(LiveBoardTrust, NothingAnotherAccountLeavesReachesBeyondTheBoard) {
  const std::string evil_lines = "evil::0:0::/root:/bin/sh\r\n";
  const std::string removed = "which no run of QUARN made (";
  const Attack attacks[] = {
      {"a journal beside the archive forged by another account (a whole one, that would cut the archive)",
       [&](LiveBoardTrust& t, Board& b) {
         board::JournalRecord forged{
             AppendSnapshot{"", 0, 0, "", {0, 1, 1}}, {0, 1, 1}, t.outside + "/root.conf", "", ""};
         EXPECT_TRUE(t.as_evil([&] {
           testing::write_file(b.path("newuser.rep.journal"), board::journal_text(forged));
           return ::chmod(b.path("newuser.rep.journal").c_str(), 0600) == 0;
         }));
         return text::kRun;  // no journal of anyone who writes the archive: it goes, and the run goes on
       },
       0,
       "newuser.rep.journal, " + removed + "a file of user " + std::to_string(evil->uid) +
           " (quarnevil)'s, who may not write the archive)"},
      {"an earlier version's journal forged by another account, naming a file outside by path",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] {
           testing::write_file(b.path("quarnu.jnl"),
                               "QUARN journal 1\r\narchive 2E2E5C6F7574736964655C726F6F742E636F6E66\r\n");
           return true;
         }));
         return text::kRun;  // not its own: left alone, and the run goes on
       },
       0},
      {"the journal's name a link to a file outside",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] {
           return ::symlink((t.outside + "/root.conf").c_str(), b.path("newuser.rep.journal").c_str()) == 0;
         }));
         return text::kRun;
       },
       0, "newuser.rep.journal, " + removed + "a symbolic link)"},
      {"the journal's name a link to a file outside that is not there yet",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] {
           return ::symlink((t.outside + "/made.conf").c_str(), b.path("newuser.rep.journal").c_str()) == 0;
         }));
         return text::kRun;
       },
       0, "newuser.rep.journal, " + removed + "a symbolic link)"},
      {"the archive a link to a file outside",
       [&](LiveBoardTrust& t, Board& b) {
         std::remove(b.path("newuser.rep").c_str());
         EXPECT_TRUE(t.as_evil(
             [&] { return ::symlink((t.outside + "/bbs.conf").c_str(), b.path("newuser.rep").c_str()) == 0; }));
         return text::unexpected(75);
       },
       1, "newuser.rep: a symbolic link that another account made"},
      {"the log a link to a file outside",
       [&](LiveBoardTrust& t, Board& b) {
         std::remove(b.path("process.log").c_str());
         EXPECT_TRUE(t.as_evil(
             [&] { return ::symlink((t.outside + "/bbs.conf").c_str(), b.path("process.log").c_str()) == 0; }));
         return std::string();  // no log to write to: the fatal report
       },
       255, ""},
      {"a directory under the taken report's name",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] { return ::mkdir(b.path("quarnu.rep.taken").c_str(), 0755) == 0; }));
         return text::kRun;  // it holds no lines: it goes, and the pending report moves
       },
       0, "quarnu.rep.taken, " + removed + "a directory)"},
      {"a FIFO under the taken report's name",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] { return ::mkfifo(b.path("quarnu.rep.taken").c_str(), 0644) == 0; }));
         return text::kRun;
       },
       0, "quarnu.rep.taken, " + removed + "not a regular file)"},
      {"a link to a file outside under the taken report's name",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil(
             [&] { return ::symlink((t.outside + "/bbs.conf").c_str(), b.path("quarnu.rep.taken").c_str()) == 0; }));
         return text::kRun;
       },
       0, "quarnu.rep.taken, " + removed + "a symbolic link)"},
      {"a taken report of another account's, with lines of its own",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] {
           testing::write_file(b.path("quarnu.rep.taken"), evil_lines);
           return ::chmod(b.path("quarnu.rep.taken").c_str(), 0644) == 0;
         }));
         return text::unexpected(75);  // it may hold registrations: nothing is touched
       },
       1,
       "quarnu.rep.taken: not QUARN's own working file (a file of user " + std::to_string(evil->uid) +
           " (quarnevil)'s)"},
      {"a taken report of the board's own account that every account may write",
       [&](LiveBoardTrust& t, Board& b) {
         testing::write_file(b.path("quarnu.rep.taken"), evil_lines);
         ::chown(b.path("quarnu.rep.taken").c_str(), t.bbs->uid, t.bbs->gid);
         ::chmod(b.path("quarnu.rep.taken").c_str(), 0666);
         return text::unexpected(75);
       },
       1, "quarnu.rep.taken: not QUARN's own working file (a file that "},
      {"an earlier version's journal, cut short, under its taken report's name, another account's",
       [&](LiveBoardTrust& t, Board& b) {
         EXPECT_TRUE(t.as_evil([&] {
           testing::write_file(b.path("quarnu.run"), "QUARN journal 1\r\narchive 6E65");
           return true;
         }));
         return text::kRun;  // no report: left alone, and the pending report moves
       },
       0, ""},
  };
  int n = 0;
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    Board b = board("board" + std::to_string(n++));
    std::string logged = attack.leave(*this, b);
    std::map<std::string, Look> before = outside_now();
    std::string archive_before = b.read("newuser.rep");
    EXPECT_EQ(b.run(), attack.status) << b.out();
    // A stop names the file that stopped it, and why.
    if (!attack.said.empty()) {
      EXPECT_NE(b.out().find(attack.said), std::string::npos) << b.out();
    }
    EXPECT_EQ(outside_now(), before) << "a file outside the board changed";
    EXPECT_FALSE(std::filesystem::exists(outside + "/made.conf"));
    if (!logged.empty()) {
      EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(logged));
    }
    bool moved = logged == text::kRun;
    EXPECT_EQ(b.read("newuser.rep"), archive_before + (moved ? kReport : ""));
    EXPECT_EQ(b.exists("quarnu.rep"), !moved);
    EXPECT_EQ(b.read("newuser.rep").find(evil_lines), std::string::npos);
    // A file another account left that may hold lines stays as it was.
    if (!moved && b.exists("quarnu.rep.taken")) {
      EXPECT_EQ(b.read("quarnu.rep.taken"), evil_lines);
    }
  }
}

// The ways to the board's files: a run as root goes through no directory that another account may
// write (by its mode or by an ACL that the mode does not show), neither above the board nor on the
// way to the archive or the log, and follows no other account's link; a board whose owner has no
// account is refused rather than run with a guessed identity.
struct Way {
  std::string what;
  // Makes the board's surroundings, and answers the command line the run is given.
  std::function<std::vector<std::string>(LiveBoardTrust&, Board&)> make;
  int status = 1;
  std::string said;    // on standard error
  std::string logged;  // what the log gains ("" when it must stay as it was)
  bool root = true;    // a board of root's (else quarnbbs's, which a run as root takes as its identity)
  std::string parent;  // the board's parent, made by make where it is not the scratch root
};

TEST_F(LiveBoardTrust, RootGoesThroughNoDirectoryThatAnotherAccountControls) {
  const Way ways[] = {
      {"a root board below a directory that another account may write",
       [](LiveBoardTrust&, Board&) { return std::vector<std::string>{}; }, 1, "above the board directory", "", true,
       "evilhome"},
      {"a root board that an ACL lets another account write",
       [](LiveBoardTrust& t, Board& b) {
         acl_t acl = ::acl_from_text(("u::rwx,g::r-x,o::r-x,m::rwx,u:" + t.evil->name + ":rwx").c_str());
         EXPECT_EQ(::acl_set_file(b.dir.c_str(), ACL_TYPE_ACCESS, acl), 0);
         ::acl_free(acl);
         return std::vector<std::string>{};
       },
       1, "is root's, and other accounts may write it (user"},
      {"a board whose owner has no account here",
       [](LiveBoardTrust&, Board& b) {
         ::chown(b.dir.c_str(), 4242, 42);
         return std::vector<std::string>{};
       },
       1, "belongs to user 4242, which has no account here"},
      {"the archive a link of another account's in that account's directory",
       [](LiveBoardTrust& t, Board& b) {
         std::string mdir = t.evil_directory(b, "mdir");
         EXPECT_TRUE(
             t.as_evil([&] { return ::symlink((t.outside + "/root.conf").c_str(), (mdir + "/a.rep").c_str()) == 0; }));
         return std::vector<std::string>{"../mdir/a.rep"};
       },
       1, "may be written by user", text::unexpected(75)},
      {"the archive a file in a directory of another account's",
       [](LiveBoardTrust& t, Board& b) {
         std::string mdir = t.evil_directory(b, "mdir");
         EXPECT_TRUE(t.as_evil([&] {
           testing::write_file(mdir + "/b.rep", "evil's own\r\n");
           return true;
         }));
         return std::vector<std::string>{"../mdir/b.rep"};
       },
       1, "may be written by user", text::unexpected(75)},
      {"the log root's own link into a directory of another account's, whose link there leads out",
       [](LiveBoardTrust& t, Board& b) {
         std::string ldir = t.evil_directory(b, "ldir");
         EXPECT_TRUE(
             t.as_evil([&] { return ::symlink((t.outside + "/root.conf").c_str(), (ldir + "/x.log").c_str()) == 0; }));
         std::remove(b.path("process.log").c_str());
         EXPECT_EQ(::symlink("../ldir/x.log", b.path("process.log").c_str()), 0);
         return std::vector<std::string>{};
       },
       255, "may be written by user"},
      {"a root board in a sticky directory that every account may write, its entry root's",
       [](LiveBoardTrust&, Board&) { return std::vector<std::string>{}; }, 0, "", text::kRun, true, "sticky"},
      {"a board of quarnbbs's whose archive is another account's link in that account's directory",
       [](LiveBoardTrust& t, Board& b) {
         std::string mdir = t.evil_directory(b, "mdir");
         EXPECT_TRUE(
             t.as_evil([&] { return ::symlink((t.outside + "/bbs.conf").c_str(), (mdir + "/a.rep").c_str()) == 0; }));
         return std::vector<std::string>{"../mdir/a.rep"};
       },
       1, "a symbolic link that another account made", text::unexpected(75), false},
  };
  int n = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // Each in a scratch directory of its own, so that the names beside the board are its own.
    std::string place = "way" + std::to_string(n++);
    std::filesystem::create_directories(scratch.root() + "/" + place);
    std::string parent = place;
    if (way.parent == "evilhome") {
      parent = place + "/evilhome";
      std::filesystem::create_directories(scratch.root() + "/" + parent);
      ::chown((scratch.root() + "/" + parent).c_str(), evil->uid, evil->gid);
    } else if (way.parent == "sticky") {
      parent = place + "/sticky";
      std::filesystem::create_directories(scratch.root() + "/" + parent);
      ::chmod((scratch.root() + "/" + parent).c_str(), 01777);
    }
    Board b = way.root ? root_board("board", parent) : board(parent + "/board");
    std::vector<std::string> args = way.make(*this, b);
    std::map<std::string, Look> before = outside_now();
    EXPECT_EQ(b.run(args), way.status) << b.out();
    if (!way.said.empty()) {
      EXPECT_NE(b.out().find(way.said), std::string::npos) << b.out();
    }
    EXPECT_EQ(outside_now(), before) << "a file outside the board changed";
    if (way.logged.empty() && way.status != 255) {
      EXPECT_EQ(b.read("process.log"), kOldLog);
    } else if (!way.logged.empty()) {
      EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(way.logged));
    }
    EXPECT_EQ(b.read("quarnu.rep"), way.status == 0 ? "" : kReport);
    EXPECT_EQ(b.read("newuser.rep"), kOldArchive + (way.status == 0 ? kReport : ""));
  }
}

// A board below a directory that another account may write, run as root as its owner: that
// account swaps the board's name for a directory of its own (a link there leads out) once the run
// has asked where it is, before it has decided whose run it is; the run goes on in the board it
// found, through the handle it took first.
TEST_F(LiveBoardTrust, ABoardWhoseNameIsSwappedAsTheRunStartsIsTheOneTheRunFound) {
  std::filesystem::create_directories(scratch.root() + "/evilhome");
  Board b = board("evilhome/board");
  std::string home = evil_directory(b, "../evilhome");
  std::string decoy = home + "/decoy";
  ASSERT_TRUE(as_evil([&] {
    std::filesystem::create_directories(decoy);
    testing::write_file(decoy + "/quarnu.rep", "evil::0:0::/root:/bin/sh\r\n");
    testing::write_file(decoy + "/process.log", "");
    return ::symlink((outside + "/bbs.conf").c_str(), (decoy + "/newuser.rep").c_str()) == 0;
  }));
  std::map<std::string, Look> before = outside_now();
  testing::HeldRun run(b.launch(), {"getcwd"}, scratch.root() + "/trace");
  ASSERT_TRUE(run.reached()) << run.trace();
  ASSERT_TRUE(
      as_evil([&] { return ::renameat2(AT_FDCWD, b.dir.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0; }));
  run.resume();
  EXPECT_EQ(run.wait(), 0) << b.out();
  EXPECT_EQ(outside_now(), before) << "a file outside the board changed";
  // The board now goes by the decoy's name; the decoy by the board's.
  EXPECT_EQ(testing::file_bytes(decoy + "/newuser.rep"), kOldArchive + kReport);
  EXPECT_EQ(testing::file_bytes(decoy + "/process.log"), kOldLog + b.dated(text::kRun));
  EXPECT_EQ(testing::file_bytes(b.dir + "/quarnu.rep"), "evil::0:0::/root:/bin/sh\r\n");
  EXPECT_EQ(testing::file_bytes(b.dir + "/process.log"), "");
}

// An account that may read the board's files but write none of them takes every lock it can on
// them (flock and fcntl locks on the archive and the log, flock on the board directory) and keeps
// them: it cannot open the runs' own lock files, and the run goes on at once. Nor does a
// whole-file lock of its own on a lock's file count, taken on a handle it opened while the file
// let everyone read it (as flock(1) makes a missing file, with the usual umask): the run makes
// the file its writers' alone again, and goes on. (A run that waited would stop after a minute
// instead.)
TEST_F(LiveBoardTrust, AnAccountThatMayOnlyReadTheBoardCannotKeepARunWaiting) {
  Board b = board("board");
  ::chmod(b.dir.c_str(), 0755);      // the board's own account alone may write it
  ASSERT_EQ(b.run(), 0) << b.out();  // the locks' files are there from now on
  b.write("quarnu.rep", kReport);
  ::chown(b.path("quarnu.rep").c_str(), bbs->uid, bbs->gid);
  const std::string archive_before = b.read("newuser.rep");
  for (const char* lock : {"quarnu.rep.lock", "newuser.rep.lock"}) {
    ASSERT_EQ(::chmod(b.path(lock).c_str(), 0644), 0);
  }
  testing::AccountProcess flocker(*evil, [&] {
    int board_lock = ::open(b.path("quarnu.rep.lock").c_str(), O_RDONLY);
    int archive_lock = ::open(b.path("newuser.rep.lock").c_str(), O_RDONLY);
    return ::flock(board_lock, LOCK_EX | LOCK_NB) == 0 && ::flock(archive_lock, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(flocker.ok());
  for (const char* lock : {"quarnu.rep.lock", "newuser.rep.lock"}) {
    ASSERT_EQ(::chmod(b.path(lock).c_str(), 0600), 0);
  }
  testing::AccountProcess reader(*evil, [&] {
    auto whole = [](int fd, short type) {
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
    };
    int archive = ::open(b.path("newuser.rep").c_str(), O_RDONLY);
    int archive_again = ::open(b.path("newuser.rep").c_str(), O_RDONLY);
    int log = ::open(b.path("process.log").c_str(), O_RDONLY);
    int directory = ::open(b.dir.c_str(), O_RDONLY | O_DIRECTORY);
    bool held = ::flock(archive, LOCK_EX) == 0 && whole(archive_again, F_RDLCK) && ::flock(log, LOCK_SH) == 0 &&
                whole(log, F_RDLCK) && ::flock(directory, LOCK_EX) == 0;
    // The runs' locks are on files that only the board's writers may open.
    bool locked_out = ::open(b.path("quarnu.rep.lock").c_str(), O_RDONLY) < 0 && errno == EACCES &&
                      ::open(b.path("newuser.rep.lock").c_str(), O_RDONLY) < 0 && errno == EACCES;
    return held && locked_out;
  });
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(b.run(), 0) << b.out();
  EXPECT_EQ(b.read("newuser.rep"), archive_before + kReport);
  EXPECT_FALSE(b.exists("quarnu.rep"));
  EXPECT_EQ(b.out().find("quarn:"), std::string::npos) << b.out();
}

// Two boards of two accounts share one archive in a directory of their group's: the journal that
// a killed run of one leaves is one the other may read and act on (it puts the archive back
// before it appends), and a file that a member of the group leaves under the journal's name is
// no journal and goes; a journal of the other's that this account may not read stops the run
// with what it is.
TEST_F(LiveBoardTrust, TwoAccountsThatShareAnArchiveActOnEachOthersJournals) {
  std::optional<Account> second = testing::test_account("quarnbbs2", bbs);
  QUARN_REQUIRE(second.has_value(), "the account quarnbbs2 (useradd)");
  const std::string shared = scratch.root() + "/s";
  std::filesystem::create_directories(shared);
  ::chown(shared.c_str(), bbs->uid, bbs->gid);
  ::chmod(shared.c_str(), 02775);
  auto share_archive = [&] {
    testing::write_file(shared + "/new.rep", kOldArchive);
    ::chown((shared + "/new.rep").c_str(), bbs->uid, bbs->gid);
    ::chmod((shared + "/new.rep").c_str(), 0664);
  };
  Board a = board("a");
  Board other = board("b");
  for (const char* file : {"", "/process.log", "/newuser.rep", "/quarnu.rep"}) {
    ::chown((other.dir + file).c_str(), second->uid, second->gid);
  }
  ::chmod(a.dir.c_str(), 0755);
  ::chmod(other.dir.c_str(), 0755);
  const std::string tail = "../s/new.rep";
  const std::string lines_a = writer_report(70, 20000), lines_b = writer_report(71, 1000);
  auto report = [](Board& b, const std::string& lines, uid_t uid, gid_t gid) {
    b.write("quarnu.rep", lines);
    ::chown(b.path("quarnu.rep").c_str(), uid, gid);
  };
  const std::string dir = std::filesystem::canonical(shared).string();

  // A's run killed as it appends; B's run puts the archive back before its own lines.
  share_archive();
  report(a, lines_a, bbs->uid, bbs->gid);
  report(other, lines_b, second->uid, second->gid);
  {
    testing::HeldRun run(a.launch({tail}), {"write", 2, dir + "/new.rep"}, a.dir + ".trace");
    ASSERT_TRUE(run.reached()) << run.trace();
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
  }
  ASSERT_GT(testing::file_bytes(shared + "/new.rep").size(), kOldArchive.size());
  EXPECT_EQ(other.run({tail}), 0) << other.out();
  EXPECT_EQ(testing::file_bytes(shared + "/new.rep"), kOldArchive + lines_b);
  EXPECT_NE(other.out().find("quarn: put the archive " + dir + "/new.rep back as a run that was killed found it"),
            std::string::npos)
      << other.out();
  EXPECT_EQ(a.run({tail}), 0) << a.out();
  EXPECT_EQ(testing::file_bytes(shared + "/new.rep"), kOldArchive + lines_b + lines_a);

  // A member of the group leaves a file under the journal's name: it goes, and B's run goes on.
  share_archive();
  report(other, lines_b, second->uid, second->gid);
  ASSERT_TRUE(as_evil([&] {
    testing::write_file(shared + "/new.rep.journal", "QUARN journal 2\r\nnot one at all\r\ncheck 1\r\n");
    return true;
  }));
  EXPECT_EQ(other.run({tail}), 0) << other.out();
  EXPECT_EQ(testing::file_bytes(shared + "/new.rep"), kOldArchive + lines_b);
  EXPECT_NE(other.out().find("is damaged (its check does not hold)"), std::string::npos) << other.out();

  // A journal of A's that B may not read (as an earlier version made them): B stops, and says whose.
  share_archive();
  report(a, lines_a, bbs->uid, bbs->gid);
  report(other, lines_b, second->uid, second->gid);
  {
    testing::HeldRun run(a.launch({tail}), {"write", 2, dir + "/new.rep"}, a.dir + ".trace");
    ASSERT_TRUE(run.reached()) << run.trace();
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
  }
  ::chmod((shared + "/new.rep.journal").c_str(), 0600);
  EXPECT_EQ(other.run({tail}), 1) << other.out();
  EXPECT_NE(
      other.out().find("a journal of user " + std::to_string(bbs->uid) + " (quarnbbs)'s, which this run may not read"),
      std::string::npos)
      << other.out();
  EXPECT_EQ(other.read("quarnu.rep"), lines_b);
  EXPECT_EQ(a.run({tail}), 0) << a.out();  // A's own run puts it right
  EXPECT_EQ(other.run({tail}), 0) << other.out();
  EXPECT_EQ(testing::file_bytes(shared + "/new.rep"), kOldArchive + lines_a + lines_b);
}

TEST_F(LiveBoardTrust, AFileRenamedOverTheReportAsTheRunTakesItIsNoReportOfTheRunsAndIsLogged) {
  Board b = board("board");
  std::map<std::string, Look> before = outside_now();
  testing::HeldRun run(b.launch(), {"renameat2"}, scratch.root() + "/trace");
  ASSERT_TRUE(run.reached()) << run.trace();
  ASSERT_TRUE(as_evil([&] {
    testing::write_file(b.path("forged"), "evil::0:0::/root:/bin/sh\r\n");
    return std::rename(b.path("forged").c_str(), b.path("quarnu.rep.taken").c_str()) == 0;
  }));
  run.resume();
  EXPECT_EQ(run.wait(), 1) << b.out();
  EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(70)));
  EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
  EXPECT_EQ(outside_now(), before);
}

TEST_F(LiveBoardTrust, RootRunsAsTheBoardsOwnerAndRefusesARootBoardThatOthersMayWrite) {
  // A board without an archive or a log: what the run makes is the board owner's.
  Board b = board("board");
  std::remove(b.path("newuser.rep").c_str());
  std::remove(b.path("process.log").c_str());
  EXPECT_EQ(b.run(), 0) << b.out();
  EXPECT_EQ(b.read("newuser.rep"), kReport);
  for (const char* made : {"newuser.rep", "process.log"}) EXPECT_TRUE(owned_by(b.path(made), bbs->uid)) << made;
  // So the board's own account runs it next as well as root did.
  b.write("quarnu.rep", "Carol Cole, Centerville\r\n");
  ::chown(b.path("quarnu.rep").c_str(), bbs->uid, bbs->gid);
  Board as_owner = b;
  as_owner.user = bbs->uid;
  EXPECT_EQ(as_owner.run(), 0) << b.out();
  EXPECT_EQ(b.read("newuser.rep"), kReport + "Carol Cole, Centerville\r\n");

  // Root's board that others may write: refused before anything is touched.
  for (mode_t mode : {0777, 0775}) {
    SCOPED_TRACE(mode);
    Board root_board = board("root" + std::to_string(mode));
    for (const char* file : {"", "/process.log", "/newuser.rep", "/quarnu.rep"}) {
      ::chown((root_board.dir + file).c_str(), 0, mode == 0775 ? bbs->gid : 0);
    }
    ::chmod(root_board.dir.c_str(), mode);
    EXPECT_EQ(root_board.run(), 1);
    EXPECT_NE(root_board.out().find("is root's, and other accounts may write it"), std::string::npos)
        << root_board.out();
    EXPECT_EQ(root_board.read("process.log"), kOldLog);
    EXPECT_EQ(root_board.read("quarnu.rep"), kReport);
    EXPECT_EQ(root_board.read("newuser.rep"), kOldArchive);
  }
}

}  // namespace
}  // namespace quarn::live_board
