// What may happen beside a run on a live board, each once, on the real binary with the private
// print scheduler: another run, the logon program writing, a shutdown's signal, a kill, twin
// names, the board directory moved, links, huge files, a report that is no file, lines after an
// end-of-file mark. Each case says what it does beside the run and checks what the board holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "channels/fnv1a.h"
#include "support/held_lock.h"
#include "support/held_run.h"
#include "support/live_board.h"
#include "support/prerequisite.h"
#include "support/small_disk.h"

namespace quarn::live_board {
namespace {

struct Case {
  std::string beside;  // what happened beside the run
  std::function<void(Board&)> body;
};

class LiveBoardCases : public PrintingTest {
 protected:
  // One board of its own for a case.
  Board board(const std::string& name) {
    Board b = board_in(scratch.root() + "/" + name, scratch.root() + "/" + name + ".out");
    std::filesystem::create_directories(b.dir);
    b.write("process.log", kOldLog);
    b.write("newuser.rep", kOldArchive);
    return b;
  }
};

// A run killed by SIGKILL as its second write to the archive at the host path `archive` returns:
// some of its lines are in the archive, the rest not yet.
void kill_as_it_appends(const Board& b, const testing::Launch& launch, const std::string& archive) {
  testing::HeldRun run(launch, {"write", 2, archive}, b.dir + ".trace");
  ASSERT_TRUE(run.reached()) << run.trace();
  run.signal(SIGKILL);
  EXPECT_EQ(run.wait(), 128 + SIGKILL);
}

// A process with a write lease on the file at path, as an NFS server's delegation or a file
// server's oplock holds one: told when someone opens the file, it lets go 5 ms later. wait()
// answers whether the lease was broken.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      ::sigprocmask(SIG_BLOCK, &io, nullptr);
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      char c = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1 || c != 'y') _exit(2);
      int sig = 0;
      ::sigwait(&io, &sig);  // the lease is being broken
      ::usleep(5000);
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      _exit(0);
    }
    char c = 'n';
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LeaseHolder() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  bool held() const { return held_; }
  bool wait() {
    int status = 0;
    waited_ = true;
    return pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
  bool waited_ = false;
};

// A run held where a step of it returns, and killed there.
void kill_at(const Board& b, const testing::Launch& launch, const testing::Step& step) {
  testing::HeldRun run(launch, step, b.dir + ".trace");
  ASSERT_TRUE(run.reached()) << run.trace();
  run.signal(SIGKILL);
  EXPECT_EQ(run.wait(), 128 + SIGKILL);
}

// The listing of `count` lines of one writer, as a whole job prints it.
std::string listing_of(const Board& b, int writer, int count) {
  std::vector<LineId> ids;
  for (int s = 0; s < count; ++s) ids.push_back(LineId{writer, s});
  return testing::listing(b.date, ids);
}

// What an earlier version of QUARN kept as its journal in the board (quarnu.jnl): the archive by
// the name it was given, which file it is and where it ended, and which file its report taken
// (quarnu.run) is; its last line a check of the others.
std::string earlier_journal(const std::string& archive_name, const std::string& archive, const std::string& report) {
  auto id = [](const std::string& path) {
    struct statx sx {};
    ::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &sx);
    return std::to_string(0) + " " + std::to_string(sx.stx_ino) + " " +
           std::to_string(sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec);
  };
  std::string hex;
  for (unsigned char c : archive_name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  const std::string size = std::to_string(testing::file_bytes(archive).size());
  const std::vector<std::string> lines = {"QUARN journal 1", "archive " + hex, "file " + id(archive), "size " + size,
                                          "start " + size,   "bytes ",         "report " + id(report)};
  Fnv1a check;
  std::string text;
  for (const std::string& line : lines) {
    check.add(line).add('\n');
    text += line + "\r\n";
  }
  return text + "check " + std::to_string(check.value()) + "\r\n";
}

TEST_F(LiveBoardCases, WhateverRunsBesideARun) {
  const Case cases[] = {
      {"a second run started a few milliseconds after the first",
       [](Board& b) {
         std::string report = writer_report(60, 20000);
         b.write("quarnu.rep", report);
         pid_t first = testing::start_quarn(b.launch());
         std::this_thread::sleep_for(5ms);
         pid_t second = testing::start_quarn(b.launch());
         EXPECT_EQ(testing::wait_quarn(first), 0);
         EXPECT_EQ(testing::wait_quarn(second), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
         std::string log = b.read("process.log");
         EXPECT_TRUE(log == kOldLog + b.dated(text::kRun + text::kNothing) ||
                     log == kOldLog + b.dated(text::kNothing + text::kRun))
             << log;
         EXPECT_TRUE(b.clean());
       }},
      {"the logon program appends a line at a time (open, one line, close) during runs",
       [](Board& b) {
         Writers writers(b.dir);
         writers.start(WriterSpec{.id = 1, .kind = WriterKind::per_line, .lines = 300, .pause_us = 1000});
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(b.run(), 0);
           expect_lines_kept(b, writers.written_all());
         }
         writers.wait();
         EXPECT_EQ(b.run(), 0);
         expect_lines_kept(b, writers.written_all());
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_TRUE(b.clean());
       }},
      {"the writer keeps quarnu.rep open over several lines, and writes lines in two pieces",
       [](Board& b) {
         // One writer at a time: two that write lines in pieces without the lock interleave
         // their pieces in the report itself.
         for (WriterKind kind : {WriterKind::keep_open, WriterKind::two_pieces}) {
           Writers writers(b.dir);
           writers.start(WriterSpec{.id = kind == WriterKind::keep_open ? 2 : 3,
                                    .kind = kind,
                                    .lines = 40,
                                    .pause_us = 20000,
                                    .lines_per_open = 5});
           for (int i = 0; i < 4; ++i) {
             std::this_thread::sleep_for(60ms);
             EXPECT_EQ(b.run(), 0);
             expect_lines_kept(b, writers.written_all());
           }
           writers.wait();
           EXPECT_EQ(b.run(), 0);
           expect_lines_kept(b, writers.written_all());
           EXPECT_FALSE(b.exists("quarnu.rep"));
         }
       }},
      {"SIGTERM, or SIGHUP, during a run",
       [](Board& b) {
         for (int sig : {SIGTERM, SIGHUP}) {
           SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
           std::string report = writer_report(60, 50);
           b.write("process.log", kOldLog);
           b.write("quarnu.rep", report);
           // A writer has the report open: the run, held as it has taken the report, is
           // stopped before it is done waiting for the writer.
           int fd = ::open(b.path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
           testing::HeldRun run(b.launch(), {"renameat2"}, b.dir + ".trace");
           ASSERT_TRUE(run.reached()) << run.trace();
           ASSERT_TRUE(b.exists("quarnu.rep.taken"));
           run.signal(sig);
           run.resume();
           EXPECT_EQ(run.wait(), 1);
           ::close(fd);
           EXPECT_EQ(b.read("process.log"), kOldLog + b.dated("\r\n" + text::kStopped));
           EXPECT_NE(b.out().find("\nquarn: run stopped, as asked, while taking the pending report\n"),
                     std::string::npos)
               << b.out();
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
           EXPECT_EQ(b.read("quarnu.rep"), report);
           EXPECT_TRUE(b.clean());
           EXPECT_EQ(b.run(), 0);
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
           b.write("newuser.rep", kOldArchive);
         }
       }},
      {"SIGKILL once the archive has every line, before the report is deleted",
       [](Board& b) {
         std::string report = writer_report(60, 2000);
         b.write("quarnu.rep", report);
         // strace holds the run as the archive's last bytes are made durable, before its
         // journal takes the report's name.
         std::string archive = std::filesystem::canonical(b.dir).string() + "/newuser.rep";
         testing::HeldRun run(b.launch(), {"fsync", 1, archive}, b.dir + ".trace");
         ASSERT_TRUE(run.reached()) << run.trace();
         run.signal(SIGKILL);
         EXPECT_EQ(run.wait(), 128 + SIGKILL) << b.out();
         ASSERT_EQ(b.read("newuser.rep"), kOldArchive + report);  // killed in the window
         ASSERT_TRUE(b.exists("newuser.rep.journal"));
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);  // once
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_TRUE(b.clean());
       }},
      {"quarnu.rep and QUARNU.REP both present",
       [](Board& b) {
         b.write("quarnu.rep", "Lower Lou, Lowell\r\n");
         b.write("QUARNU.REP", "Upper Ursula, Utica\r\n");
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Lower Lou, Lowell\r\n");
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_EQ(b.read("QUARNU.REP"), "Upper Ursula, Utica\r\n");  // not deleted unread
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Lower Lou, Lowell\r\nUpper Ursula, Utica\r\n");
         EXPECT_FALSE(b.exists("QUARNU.REP"));
       }},
      {"the board directory moved aside, and a new one made in its place, during a run",
       [](Board& b) {
         b.write("quarnu.rep", "Moving Mo, Milton\r\n");
         // The run waits for the board, which this test keeps, as another run would.
         auto lock = std::make_unique<testing::HeldLock>(b.path("quarnu.rep.lock"));
         ASSERT_TRUE(lock->held());
         pid_t pid = testing::start_quarn(b.launch());
         ASSERT_TRUE(testing::wait_until([&] { return b.out().find("Running QUARN") != std::string::npos; }));
         std::string moved = b.dir + ".moved";
         ASSERT_EQ(std::rename(b.dir.c_str(), moved.c_str()), 0);
         std::filesystem::create_directories(b.dir);
         b.write("quarnu.rep", "New Nell, Newton\r\n");
         lock.reset();
         EXPECT_EQ(testing::wait_quarn(pid), 0);
         EXPECT_EQ(testing::file_bytes(moved + "/newuser.rep"), kOldArchive + "Moving Mo, Milton\r\n");
         EXPECT_EQ(testing::file_bytes(moved + "/process.log"), kOldLog + b.dated(text::kRun));
         EXPECT_FALSE(std::filesystem::exists(moved + "/quarnu.rep"));
         EXPECT_EQ(b.read("quarnu.rep"), "New Nell, Newton\r\n");  // the new board's, untouched
         EXPECT_FALSE(b.exists("newuser.rep"));
         EXPECT_FALSE(b.exists("process.log"));
       }},
      {"the archive a symbolic or hard link to quarnu.rep or process.log",
       [](Board& b) {
         for (std::string target : {"quarnu.rep", "process.log"}) {
           for (bool symbolic : {true, false}) {
             SCOPED_TRACE(target + (symbolic ? " symbolic" : " hard"));
             b.write("process.log", kOldLog);
             b.write("quarnu.rep", "Linked Lin, Lincoln\r\n");
             std::remove(b.path("link.rep").c_str());
             int made = symbolic ? ::symlink(target.c_str(), b.path("link.rep").c_str())
                                 : ::link(b.path(target).c_str(), b.path("link.rep").c_str());
             ASSERT_EQ(made, 0);
             EXPECT_EQ(b.run({"link.rep"}), 1);
             EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(55)));
             EXPECT_EQ(b.read("quarnu.rep"), "Linked Lin, Lincoln\r\n");
             EXPECT_TRUE(b.clean());
           }
         }
       }},
      {"an archive, or a log, of 4 GiB or more",
       [](Board& b) {
         const off_t four = off_t{1} << 32;
         b.write("quarnu.rep", "Big Bertha, Bigelow\r\n");
         ASSERT_EQ(::truncate(b.path("newuser.rep").c_str(), four + 100), 0);
         EXPECT_EQ(b.run(), 1);
         EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(63)));
         struct stat st {};
         ::stat(b.path("newuser.rep").c_str(), &st);
         EXPECT_EQ(st.st_size, four + 100);
         ::truncate(b.path("newuser.rep").c_str(), 0);
         ASSERT_EQ(::truncate(b.path("process.log").c_str(), four + 100), 0);
         EXPECT_EQ(b.run(), 255);
         EXPECT_NE(b.out().find("Bad record number in line 0 of module VIVUVE"), std::string::npos);
         ::stat(b.path("process.log").c_str(), &st);
         EXPECT_EQ(st.st_size, four + 100);
         EXPECT_EQ(b.read("quarnu.rep"), "Big Bertha, Bigelow\r\n");
         ::truncate(b.path("process.log").c_str(), 0);
       }},
      {"the report, the archive or the log leased by another program, which lets go once told",
       [](Board& b) {
         for (const char* leased : {"quarnu.rep", "newuser.rep", "process.log"}) {
           SCOPED_TRACE(leased);
           b.write("process.log", kOldLog);
           b.write("newuser.rep", kOldArchive);
           b.write("quarnu.rep", "Leased Lee, Leesburg\r\n");
           LeaseHolder holder(b.path(leased));
           ASSERT_TRUE(holder.held());
           EXPECT_EQ(b.run(), 0);
           EXPECT_TRUE(holder.wait()) << "the run never met the lease";
           EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::kRun));
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Leased Lee, Leesburg\r\n");
           EXPECT_TRUE(b.clean());
         }
       }},
      {"two boards appending to one archive: runs started together, and one killed as it appends",
       [this](Board& a) {
         // Nodes of one board naming one archive in a directory beside them (13 bytes at most).
         std::string shared = scratch.root() + "/s";
         std::filesystem::create_directories(shared);
         testing::write_file(shared + "/new.rep", kOldArchive);
         Board other = board("other");
         const std::string tail = "..\\s\\new.rep";
         const std::string lines_a = writer_report(61, 20000), lines_b = writer_report(62, 20000);
         auto archive = [&] { return testing::file_bytes(shared + "/new.rep"); };
         // Together: each run's lines whole, one run's after the other's.
         a.write("quarnu.rep", lines_a);
         other.write("quarnu.rep", lines_b);
         pid_t first = testing::start_quarn(a.launch({tail}));
         pid_t second = testing::start_quarn(other.launch({tail}));
         EXPECT_EQ(testing::wait_quarn(first), 0);
         EXPECT_EQ(testing::wait_quarn(second), 0);
         EXPECT_TRUE(archive() == kOldArchive + lines_a + lines_b || archive() == kOldArchive + lines_b + lines_a);
         // A's run held as its journal goes, its lines in the archive and its report deleted: it
         // still holds the archive, so that B's run waits for it, rather than finding that journal
         // with A's report and taking A's lines for a killed run's.
         {
           testing::write_file(shared + "/new.rep", kOldArchive);
           a.write("quarnu.rep", lines_a);
           other.write("quarnu.rep", lines_b);
           const std::string dir = std::filesystem::canonical(shared).string();
           testing::HeldRun run_a(a.launch({tail}), {"unlinkat", 1, dir}, a.dir + ".trace");
           ASSERT_TRUE(run_a.reached()) << run_a.trace();
           ASSERT_FALSE(std::filesystem::exists(shared + "/new.rep.journal"));
           ASSERT_EQ(archive(), kOldArchive + lines_a);
           testing::HeldRun run_b(other.launch({tail}), {"fcntl", 1, dir + "/new.rep.lock"}, other.dir + ".trace");
           ASSERT_TRUE(run_b.reached()) << run_b.trace();
           EXPECT_NE(run_b.trace().find("EAGAIN"), std::string::npos) << "B's run took the archive from A's";
           run_a.resume();
           EXPECT_EQ(run_a.wait(), 0);
           run_b.resume();
           EXPECT_EQ(run_b.wait(), 0);
           EXPECT_TRUE(archive() == kOldArchive + lines_a + lines_b) << "the archive is not A's lines and then B's";
           EXPECT_FALSE(a.exists("quarnu.rep") || other.exists("quarnu.rep"));
         }
         // A's run killed as its lines go in; B's run puts the archive back before its own lines,
         // and A's next run moves its lines again, once.
         testing::write_file(shared + "/new.rep", kOldArchive);
         a.write("quarnu.rep", lines_a);
         other.write("quarnu.rep", lines_b);
         ASSERT_NO_FATAL_FAILURE(
             kill_as_it_appends(a, a.launch({tail}), std::filesystem::canonical(shared).string() + "/new.rep"));
         ASSERT_GT(archive().size(), kOldArchive.size());  // some of A's lines are in
         EXPECT_EQ(other.run({tail}), 0);
         EXPECT_EQ(archive(), kOldArchive + lines_b);
         EXPECT_EQ(a.run({tail}), 0);
         EXPECT_EQ(archive(), kOldArchive + lines_b + lines_a);
         EXPECT_TRUE(a.clean() && other.clean());
         EXPECT_FALSE(std::filesystem::exists(shared + "/new.rep.journal"));
       }},
      {"the archive emptied by the sysop after a killed run: its journal no longer fits, and the archive is left alone",
       [](Board& b) {
         const std::string report = writer_report(63, 20000);
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(
             kill_as_it_appends(b, b.launch(), std::filesystem::canonical(b.dir).string() + "/newuser.rep"));
         ASSERT_EQ(::truncate(b.path("newuser.rep").c_str(), 0), 0);
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), report);  // nothing made up in front of the lines
         EXPECT_NE(b.out().find("quarn: the archive " + std::filesystem::canonical(b.dir).string() +
                                "/newuser.rep is left as it is, though a run that was killed left a journal for it: "
                                "it was cut short since"),
                   std::string::npos)
             << b.out();
         EXPECT_TRUE(b.clean());
       }},
      {"a run killed as it prints: the next run cancels its job, left waiting for the rest of its document",
       [this](Board& b) {
         const std::string report = writer_report(64, 20000);
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(
             kill_as_it_appends(b, b.launch(), std::filesystem::canonical(b.dir).string() + "/newuser.rep"));
         ASSERT_EQ(queue->unfinished_jobs(), 1);
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(queue->unfinished_jobs(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
         // What was put back, and why, is said.
         const std::string dir = std::filesystem::canonical(b.dir).string();
         EXPECT_NE(b.out().find("quarn: put the archive " + dir +
                                "/newuser.rep back as a run that was killed found "
                                "it ("),
                   std::string::npos)
             << b.out();
         EXPECT_NE(b.out().find(" bytes of its lines taken out); the lines of its report " + dir +
                                "/quarnu.rep.taken are moved again\n"),
                   std::string::npos)
             << b.out();
       }},
      {"a board on a file system that grants no leases (ramfs), a writer having the report open",
       [this](Board& b) {
         Board on_ramfs = board("ramfs");
         QUARN_REQUIRE(::geteuid() == 0, testing::kNeedsRoot);
         ASSERT_EQ(::mount("ramfs", on_ramfs.dir.c_str(), "ramfs", 0, "mode=0755"), 0);
         on_ramfs.write("process.log", kOldLog);
         on_ramfs.write("newuser.rep", kOldArchive);
         on_ramfs.write("quarnu.rep", "Ramona Ram, Ramsey\r\n");
         int writer = ::open(on_ramfs.path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_EQ(on_ramfs.run({"--check"}), 0);
         EXPECT_NE(on_ramfs.out().find("its file system grants no leases"), std::string::npos) << on_ramfs.out();
         EXPECT_EQ(on_ramfs.run(), 0);
         ::close(writer);
         EXPECT_EQ(on_ramfs.read("newuser.rep"), kOldArchive + "Ramona Ram, Ramsey\r\n");
         // Nothing waited for that writer: the sysop is told.
         EXPECT_NE(on_ramfs.out().find("quarn: the pending report's file system grants no leases"), std::string::npos)
             << on_ramfs.out();
         ::umount2(on_ramfs.dir.c_str(), MNT_DETACH);
         (void)b;
       }},
      {"quarnu.rep a FIFO or a device",
       [](Board& b) {
         for (std::string kind : {"fifo", "/dev/zero", "/dev/urandom"}) {
           SCOPED_TRACE(kind);
           b.write("process.log", kOldLog);
           std::remove(b.path("quarnu.rep").c_str());
           int made = kind == "fifo" ? ::mkfifo(b.path("quarnu.rep").c_str(), 0644)
                                     : ::symlink(kind.c_str(), b.path("quarnu.rep").c_str());
           ASSERT_EQ(made, 0);
           auto start = std::chrono::steady_clock::now();
           EXPECT_EQ(b.run(), 1);
           EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
           EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(75)));
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
           EXPECT_TRUE(b.clean());
         }
         std::remove(b.path("quarnu.rep").c_str());
       }},
      {"a run killed once its listing was whole, before it deleted its report; a line then added to the archive",
       [this](Board& b) {
         const std::string report = writer_report(65, 2000), hand = "Hand Hal, Hampton\r\n";
         const std::string dir = std::filesystem::canonical(b.dir).string();
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(kill_at(b, b.launch(), {"write", 2, dir + "/newuser.rep.journal"}));
         b.write("newuser.rep", b.read("newuser.rep") + hand);
         EXPECT_EQ(b.run(), 0);
         // Its lines stay, and the line after them; its report goes, and it is not printed again.
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report + hand);
         EXPECT_NE(b.out().find("quarn: every line of a run that was killed before it deleted its report is in the "
                                "archive " +
                                dir + "/newuser.rep, and more follows them: they stay, and its report " + dir +
                                "/quarnu.rep.taken is deleted\n"),
                   std::string::npos)
             << b.out();
         EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::kRun + text::kNothing));
         std::vector<std::string> jobs = queue->settled_jobs();
         EXPECT_EQ(std::count(jobs.begin(), jobs.end(), listing_of(b, 65, 2000)), 1);
         EXPECT_TRUE(b.clean());
       }},
      {"a run killed as its archive was whole, its listing not yet; a line then added to the archive",
       [this](Board& b) {
         const std::string report = writer_report(66, 2000), hand = "Hand Hannah, Hanover\r\n";
         const std::string dir = std::filesystem::canonical(b.dir).string();
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(kill_at(b, b.launch(), {"fsync", 1, dir + "/newuser.rep"}));
         b.write("newuser.rep", b.read("newuser.rep") + hand);
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report + hand);
         // Where the lines are, to print them by hand; the killed run's job that waited is gone.
         EXPECT_NE(b.out().find("is deleted; its listing was not printed whole: the lines are bytes " +
                                std::to_string(kOldArchive.size()) + " to " +
                                std::to_string(kOldArchive.size() + report.size()) + " of the archive\n"),
                   std::string::npos)
             << b.out();
         EXPECT_EQ(queue->unfinished_jobs(), 0);
         EXPECT_TRUE(b.clean());
       }},
      {"a run killed as it appends; a line then added to the archive: the archive is left as it is",
       [](Board& b) {
         const std::string report = writer_report(67, 20000), hand = "Hand Harry, Harwich\r\n";
         const std::string dir = std::filesystem::canonical(b.dir).string();
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(kill_as_it_appends(b, b.launch(), dir + "/newuser.rep"));
         const std::string cut = b.read("newuser.rep");
         b.write("newuser.rep", cut + hand);
         EXPECT_EQ(b.run(), 0);
         // Nothing is taken out that may not be the killed run's; its lines move again.
         EXPECT_EQ(b.read("newuser.rep"), cut + hand + report);
         EXPECT_NE(b.out().find("quarn: the archive " + dir +
                                "/newuser.rep is left as it is, though a run that was killed left a journal for it: "
                                "its bytes from "),
                   std::string::npos)
             << b.out();
         EXPECT_NE(b.out().find("are moved again, and may then be in the archive twice"), std::string::npos);
         EXPECT_TRUE(b.clean());
       }},
      {"a run killed just after it deleted its report: its listing is whole at the scheduler",
       [this](Board& b) {
         const std::string report = writer_report(68, 2000);
         b.write("quarnu.rep", report);
         ASSERT_NO_FATAL_FAILURE(kill_at(b, b.launch(), {"unlinkat", 1}));
         ASSERT_FALSE(b.exists("quarnu.rep.taken"));
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
         std::vector<std::string> jobs = queue->settled_jobs();
         EXPECT_EQ(std::count(jobs.begin(), jobs.end(), listing_of(b, 68, 2000)), 1);
         EXPECT_TRUE(b.clean());
       }},
      {"an archive named as an earlier version's working file: refused, and never taken for one",
       [](Board& b) {
         b.write("quarnu.run", "The sysop's own, not a report\r\n");
         b.write("quarnu.rep", "Runa Run, Runcorn\r\n");
         EXPECT_EQ(b.run({"quarnu.run"}), 1);
         EXPECT_NE(b.out().find("error 55 (File already open) opening the archive " +
                                std::filesystem::canonical(b.dir).string() +
                                "/quarnu.run: the name of a working file of an earlier version of QUARN, which no "
                                "archive may have"),
                   std::string::npos)
             << b.out();
         EXPECT_EQ(b.read("quarnu.run"), "The sysop's own, not a report\r\n");
         // Without an earlier journal that names it, no run moves it.
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("quarnu.run"), "The sysop's own, not a report\r\n");
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Runa Run, Runcorn\r\n");
         std::remove(b.path("quarnu.run").c_str());
       }},
      {"an earlier version's run killed with its lines in an archive that another board has appended to since",
       [&](Board& b) {
         Board other = board("earlier-other");
         const std::string shared = scratch.root() + "/e";
         std::filesystem::create_directories(shared);
         const std::string lines_a = writer_report(72, 500), lines_b = writer_report(73, 1000);
         // As the earlier version left board A: its report taken as quarnu.run, its lines all in
         // the archive, its journal naming both.
         testing::write_file(shared + "/new.rep", kOldArchive);
         b.write("quarnu.run", lines_a);
         b.write("quarnu.jnl", earlier_journal("..\\E\\NEW.REP", shared + "/new.rep", b.path("quarnu.run")));
         ::chmod(b.path("quarnu.jnl").c_str(), 0600);
         testing::write_file(shared + "/new.rep", kOldArchive + lines_a);
         const std::string tail = "../e/new.rep";
         other.write("quarnu.rep", lines_b);
         EXPECT_EQ(other.run({tail}), 0);  // knows nothing of A's earlier journal
         EXPECT_EQ(b.run({tail}), 0) << b.out();
         // B's lines are not cut: A's lines were all there, and its report goes.
         EXPECT_TRUE(testing::file_bytes(shared + "/new.rep") == kOldArchive + lines_a + lines_b);
         EXPECT_FALSE(b.exists("quarnu.run") || b.exists("quarnu.jnl"));
         EXPECT_NE(b.out().find("every line of a run that was killed before it deleted its report is in the archive"),
                   std::string::npos)
             << b.out();
       }},
      {"quarnu.rep holding lines after an end-of-file mark",
       [](Board& b) {
         const std::string report = "Dos Dora, Dover\r\n\x1aLinux Lina, Lindon\r\n";
         b.write("quarnu.rep", report);
         EXPECT_EQ(b.run(), 1);
         EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::kRun + text::unexpected(62)));
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
         EXPECT_EQ(b.read("quarnu.rep"), report);
         EXPECT_TRUE(b.clean());
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beside);
    Board b = board("board" + std::to_string(n++));
    c.body(b);
  }
}

}  // namespace
}  // namespace quarn::live_board
