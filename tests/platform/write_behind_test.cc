// Writes gathered behind the requests: what the file holds and when, a full disk answered at
// the very request that meets it, the room set aside given back, and other handles on the same
// file seeing what was written.
#include "platform/posix/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/background_sync.h"
#include "platform/posix/posix_services.h"
#include "support/prerequisite.h"
#include "support/scratch.h"
#include "support/small_disk.h"

namespace quarn {
namespace {

namespace p = platform;
using testing::Scratch;

struct Disk {
  explicit Disk(const std::string& directory) : os(p::PosixOptions{.directory = directory, .terminal = ""}) {
    dos = "C:\\" + os.current_directory(3);
    if (dos.back() != '\\') dos += '\\';
  }
  std::string name(const std::string& file) const { return dos + file; }
  std::size_t write(p::Handle h, const std::string& bytes) {
    return os.write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  p::PosixServices os;
  std::string dos;
};

off_t host_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(WriteBehind, RequestsReachTheFileInLargePiecesAndAllByTheClose) {
  Scratch scratch;
  Disk disk(scratch.dir());
  p::Handle h = disk.os.create(disk.name("GATHER.TXT"));
  std::string expected;
  for (std::size_t i = 0; i < p::WriteBehind::kSize / 512 + 100; ++i) {
    std::string block(512, static_cast<char>('a' + i % 26));
    EXPECT_EQ(disk.write(h, block), 512u);
    expected += block;
  }
  EXPECT_EQ(host_size(scratch.path("gather.txt")), static_cast<off_t>(p::WriteBehind::kSize));  // one piece so far
  disk.os.close(h);
  EXPECT_EQ(scratch.read("gather.txt"), expected);
}

TEST(WriteBehind, OtherHandlesOnTheFileSeeWhatWasWritten) {
  Scratch scratch;
  Disk disk(scratch.dir());
  p::Handle writer = disk.os.create(disk.name("SHARED.TXT"));
  disk.write(writer, std::string(700, 'w'));
  p::Handle reader = disk.os.open(disk.name("SHARED.TXT"), p::Access::read);
  std::uint8_t got[1024];
  EXPECT_EQ(disk.os.read(reader, got, sizeof got), 700u);
  disk.os.close(reader);
  // Seeking, writing over and cutting keep to the order of the requests.
  disk.os.seek(writer, p::Origin::start, 0);
  disk.write(writer, "X");
  disk.os.seek(writer, p::Origin::start, 500);
  disk.write(writer, "");  // the cut
  disk.os.close(writer);
  EXPECT_EQ(scratch.read("shared.txt"), "X" + std::string(499, 'w'));
}

TEST(WriteBehind, TheRoomSetAsideIsGivenBack) {
  Scratch scratch;
  Disk disk(scratch.dir());
  p::Handle h = disk.os.create(disk.name("SMALL.TXT"));
  disk.write(h, std::string(1000, 's'));
  disk.os.close(h);
  struct stat st {};
  ASSERT_EQ(::stat(scratch.path("small.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);
  EXPECT_LT(st.st_blocks * 512, 16 * 1024);  // the room set aside ahead is not kept
}

// Writes 512-byte requests until one is taken short; answers the bytes taken in all, and
// checks that every request before the short one was taken whole and the file holds them all.
std::size_t fill_up(Disk& disk, const std::string& dir) {
  p::Handle h = disk.os.create(disk.name("FULL.TXT"));
  std::size_t total = 0;
  for (int i = 0; i < 100000; ++i) {
    std::size_t n = disk.write(h, std::string(512, 'f'));
    total += n;
    if (n < 512) break;
  }
  // What was taken stays, and nothing more: the next request takes nothing.
  EXPECT_EQ(disk.write(h, std::string(512, 'f')), 0u);
  disk.os.close(h);
  EXPECT_EQ(host_size(dir + "/full.txt"), static_cast<off_t>(total));
  return total;
}

TEST(WriteBehind, AFullDiskAnswersTheRequestThatMeetsIt) {
  // Under a file-size limit: exactly the limit is taken, by a short request.
  {
    Scratch scratch;
    Disk disk(scratch.dir());
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    std::size_t total = fill_up(disk, scratch.dir());
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(total, 100000u);
  }
  // On a disk that fills: every byte that was free is taken, and the disk is full afterwards.
  Scratch scratch;
  scratch.mkdir("disk");
  auto small_disk = testing::SmallDisk::mount(scratch.path("disk"), 512 * 1024);
  QUARN_REQUIRE(small_disk, testing::kNeedsRoot);
  small_disk->fill("filler", 100 * 1024 + 300);
  struct statvfs before {};
  ::statvfs(scratch.path("disk").c_str(), &before);
  std::size_t free_bytes = before.f_bavail * before.f_frsize;
  Disk disk(scratch.path("disk"));
  std::size_t total = fill_up(disk, scratch.path("disk"));
  EXPECT_EQ(total, free_bytes);
}

// A disk that takes every write and finds itself full only as the bytes reach it: the close
// answers the full disk, whether its own sync meets it or a background sync met it before.
TEST(WriteBehind, ADiskFoundFullOnlyAtTheSyncAnswersTheClose) {
  for (std::size_t size : {std::size_t{10} << 10, std::size_t{2} << 20}) {
    SCOPED_TRACE(size);
    Scratch scratch;
    scratch.mkdir("disk");
    auto late = testing::SmallDisk::mount_late_full(scratch.path("disk"), 8 << 20);
    QUARN_REQUIRE(late, testing::kNeedsRoot);
    late->fill_backing();
    Disk disk(scratch.path("disk"));
    p::Handle h = disk.os.create(disk.name("LATE.TXT"));
    for (std::size_t done = 0; done < size; done += 512) EXPECT_EQ(disk.write(h, std::string(512, 'L')), 512u);
    try {
      disk.os.close(h);
      ADD_FAILURE() << "the close was answered";
    } catch (const p::Refusal& r) {
      EXPECT_EQ(r.code(), p::refusal::disk_full);
    }
  }
}

TEST(BackgroundSync, AFailedSyncIsKeptForTheClose) {
  Scratch scratch;
  // A descriptor that is no longer open: the sync fails, and the failure waits for finish.
  int fd = ::open(scratch.path("gone.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ::close(fd);
  p::BackgroundSync failing(fd);
  failing.start();
  failing.request();
  EXPECT_EQ(failing.finish(), EBADF);
  EXPECT_EQ(failing.finish(), 0);  // answered once
  // A file that cannot be synced (a pipe) is not a failure; nor is a sync that was never asked.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  p::BackgroundSync on_pipe(pipe_ends[1]);
  on_pipe.start();
  on_pipe.request();
  on_pipe.request();
  EXPECT_EQ(on_pipe.finish(), 0);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(p::BackgroundSync(1).finish(), 0);
}

}  // namespace
}  // namespace quarn
