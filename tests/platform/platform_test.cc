// The host's answers as DOS answers: errno values as refusals and critical failures, the printer
// driver's answers, and the services' version seen through the channels.
#include <gtest/gtest.h>

#include <cerrno>

#include "channels/channels.h"
#include "platform/posix/errno_mapping.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::World;
namespace p = platform;

TEST(ErrnoMapping, Refusals) {
  // The flag says whether the parent directory is there. It splits ENOENT into 2, file not found,
  // and 3, path not found.
  const std::tuple<int, bool, std::uint8_t> cases[] = {
      {ENOENT, true, 2},   {ENOENT, false, 3},   {ENOTDIR, true, 3},   {ENAMETOOLONG, true, 3}, {EMFILE, true, 4},
      {ENFILE, true, 4},   {EACCES, true, 5},    {EPERM, true, 5},     {EISDIR, true, 5},       {ETXTBSY, true, 5},
      {ELOOP, true, 0x1F}, {ENOSPC, true, 0x27}, {EDQUOT, true, 0x27},
  };
  for (const auto& [error, parent, code] : cases) EXPECT_EQ(p::refusal_code(error, parent), code) << error;
  // Making a file: a full disk is a directory that cannot take the entry.
  for (int e : {ENOSPC, EDQUOT, EACCES}) EXPECT_EQ(p::refusal_code(e, true, true), 5) << e;
  // With the directory itself missing, making a file changes nothing: the answer is still 3.
  EXPECT_EQ(p::refusal_code(ENOENT, false, true), 3);
  // The extended code is finer than the refusal: ETXTBSY is 5 above but a sharing violation here.
  // The flag for making a file matters for a full disk, 0x52 with it and 5 without, but not for
  // EACCES.
  EXPECT_EQ(p::extended_error_code(ETXTBSY, false), 0x20);
  EXPECT_EQ(p::extended_error_code(ENOSPC, true), 0x52);
  EXPECT_EQ(p::extended_error_code(EDQUOT, true), 0x52);
  EXPECT_EQ(p::extended_error_code(ENOSPC, false), 5);
  EXPECT_EQ(p::extended_error_code(EACCES, true), 5);
  // These errors mean that the room ran out, which DOS reports as a smaller count written rather
  // than as an error.
  for (int e : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(p::counts_as_short_write(e));
  EXPECT_FALSE(p::counts_as_short_write(EIO));
}

TEST(ErrnoMapping, CriticalFailures) {
  struct Case {
    int error;
    bool write, device;
    // Zero is a real code, the one for EROFS, so "none" has to be -1.
    int code;  // -1: none
    bool disk;
  };
  const Case cases[] = {
      {EROFS, true, false, 0x00, true}, {EIO, true, false, 0x0A, true},   {EIO, true, true, 0x0A, false},
      {EIO, false, false, 0x0B, true},  {ENXIO, true, true, 0x02, false}, {ENODEV, false, true, 0x02, false},
      {ENXIO, true, false, -1, false},  {EACCES, true, false, -1, false},
  };
  for (const auto& c : cases) {
    try {
      p::throw_if_critical(c.error, c.write, c.device);
      // Reached when nothing was thrown, which is right just for the -1 cases: ENXIO on a file,
      // unlike on a device, and EACCES.
      EXPECT_EQ(c.code, -1) << c.error;
    } catch (const p::CriticalFailure& f) {
      EXPECT_EQ(f.code(), c.code) << c.error;
      EXPECT_EQ(f.disk(), c.disk) << c.error;
    }
  }
}

// What a write-out that fails after its request was answered stands for (held bytes written
// behind, a background sync, the close's sync or close), and which failures to open a device
// mean that it is not there.
TEST(ErrnoMapping, LateWriteFailuresAndMissingDevices) {
  struct Case {
    int error;
    bool disk;
    // A full disk is still an ordinary refusal when it shows up late, but EIO becomes a critical
    // write fault, whose disk flag follows the one passed in.
    int refusal;   // -1: a critical failure
    bool on_disk;  // of the critical failure
  };
  const Case cases[] = {
      {ENOSPC, true, 0x27, false}, {EDQUOT, true, 0x27, false}, {EFBIG, true, 0x27, false},
      {EIO, true, -1, true},       {EIO, false, -1, false},
  };
  for (const auto& c : cases) {
    try {
      p::throw_late_write_failure(c.error, c.disk);
    } catch (const p::Refusal& r) {
      EXPECT_EQ(r.code(), c.refusal) << c.error;
    } catch (const p::CriticalFailure& f) {
      EXPECT_EQ(c.refusal, -1) << c.error;
      EXPECT_EQ(f.code(), p::critical::write_fault) << c.error;
      EXPECT_EQ(f.disk(), c.on_disk) << c.error;
    }
  }
  for (int e : {ENOENT, ENXIO, ENODEV}) EXPECT_TRUE(p::device_missing(e)) << e;
  // These errors come from a device that exists but is denied, busy or failing, so it must not be
  // taken for absent.
  for (int e : {EACCES, EBUSY, EIO}) EXPECT_FALSE(p::device_missing(e)) << e;
}

TEST(ErrnoMapping, ParallelPortAnswers) {
  EXPECT_EQ(p::parallel_port_failure(ENOSPC, -1), p::critical::out_of_paper);
  // The second argument is the port's status byte, or -1 when it is unknown. With EIO, bit 0x10
  // decides: clear means not ready, set means a write fault, and an unknown status counts as a
  // write fault too.
  EXPECT_EQ(p::parallel_port_failure(EIO, 0x00), p::critical::not_ready);    // not selected
  EXPECT_EQ(p::parallel_port_failure(EIO, 0x10), p::critical::write_fault);  // selected
  EXPECT_EQ(p::parallel_port_failure(EIO, -1), p::critical::write_fault);
  EXPECT_EQ(p::parallel_port_failure(EAGAIN, -1), p::critical::not_ready);
  EXPECT_EQ(p::parallel_port_failure(0, -1), p::critical::not_ready);  // a short count
  EXPECT_EQ(p::parallel_port_failure(EBADF, -1), p::critical::general_failure);
}

TEST(Version, BeforeDos3TheExtendedErrorIsNotAsked) {
  for (bool old : {false, true}) {
    World w(false);
    if (old) w.os->version_answer = p::Version{2, 10};
    // Set for both versions, so the 75 under version 2.10 shows that the answer is not used there.
    // The newer version turns the same refusal into 70.
    w.os->extended_answer = p::extended::sharing_violation;
    w.scratch.write("locked.txt", "x");
    w.os->fail({.op = "open", .name = "LOCKED.TXT", .code = p::refusal::access_denied});
    Channels ch(*w.os);
    EXPECT_EQ(error_of([&] { ch.open("locked.txt", 1, kDefaultRecordLength, Mode::read); }), old ? 75 : 70);
    EXPECT_EQ(w.os->count("extended_error"), old ? 0 : 1);
  }
}

TEST(Creation, ADirectoryThatCannotTakeAnEntry) {
  // Both rounds get the same refusal, access denied. The extended code alone separates 67, no room
  // for the entry, from 75.
  for (std::uint8_t ext : {p::extended::cannot_make_entry, std::uint8_t{5}}) {
    World w(false);
    w.os->extended_answer = ext;
    w.os->fail({.op = "create", .code = p::refusal::access_denied});
    Channels ch(*w.os);
    EXPECT_EQ(error_of([&] { ch.open("new.txt", 1, kDefaultRecordLength, Mode::write); }), ext == 0x52 ? 67 : 75);
    // Opening on channel 1 again also shows that the failed open did not leave the channel taken.
    EXPECT_EQ(error_of([&] { ch.open("new.txt", 1, kDefaultRecordLength, Mode::append); }), 0);  // the fault fired once
  }
}

TEST(Opening, OpenForWriteRefusedOtherwiseIs67AppendIs75) {
  for (Mode mode : {Mode::write, Mode::append, Mode::read}) {
    World w(false);
    // The file exists, so the 53 for reading comes from the injected refusal and not from a
    // missing file.
    w.scratch.write("f.txt", "x");
    w.os->fail({.op = "open", .code = 0x1F});
    Channels ch(*w.os);
    EXPECT_EQ(error_of([&] { ch.open("f.txt", 1, -1, mode); }), mode == Mode::write    ? 67
                                                                : mode == Mode::append ? 75
                                                                                       : 53);
  }
}

TEST(Opening, TooManyOpenFiles) {
  World w(false);
  w.os->fail({.op = "open", .code = p::refusal::too_many_open_files});
  Channels ch(*w.os);
  // Append gives 67 here but 75 for the refusal 0x1F above: running out of handles is told apart
  // from other refusals.
  EXPECT_EQ(error_of([&] { ch.open("f.txt", 1, kDefaultRecordLength, Mode::append); }), 67);
}

}  // namespace
}  // namespace quarn
