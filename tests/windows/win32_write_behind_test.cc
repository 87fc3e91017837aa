// The Win32 write-behind over a stand-in for WriteFile, for what Wine cannot make for real: a
// write-out that the disk refuses with each answer Windows may give (a full disk in its two
// spellings, a count of nothing, a write fault), met at the request that sends the gathered
// bytes out or kept by a settle for the next one; and how the requests are gathered.
#include "platform/win32/win32_write_behind.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/failures.h"

namespace quarn::platform::win32 {
namespace {

// What the stand-in writes: the pieces it was given, until it is told to fail.
struct Disk {
  std::vector<std::string> pieces;
  bool fail = false;
  bool ok_anyway = false;  // the failure answered as a success of no bytes
  DWORD error = ERROR_DISK_FULL;
};
// The stand-in for WriteFile: the write-behind's handle is the Disk.
bool write_to_disk(void* handle, const std::uint8_t* bytes, std::size_t count, unsigned long& done) {
  Disk* disk = static_cast<Disk*>(handle);
  if (disk->fail) {
    done = 0;
    SetLastError(disk->error);
    return disk->ok_anyway;
  }
  disk->pieces.emplace_back(reinterpret_cast<const char*>(bytes), count);
  done = count;
  return true;
}

TEST(Win32WriteBehind, GathersRequestsIntoLargePieces) {
  Disk d;
  Win32WriteBehind behind(&d, write_to_disk);
  std::string line(512, 'L');
  std::size_t total = 3 * Win32WriteBehind::kSize + 1024;
  for (std::size_t done = 0; done < total; done += line.size()) {
    EXPECT_TRUE(behind.take(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  }
  behind.flush();
  ASSERT_EQ(d.pieces.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.pieces[i].size(), Win32WriteBehind::kSize);
  EXPECT_EQ(d.pieces[3].size(), 1024u);
  // A request larger than the room is not taken: what is held goes out first, in order.
  EXPECT_TRUE(behind.take(reinterpret_cast<const std::uint8_t*>("ab"), 2));
  std::string big(Win32WriteBehind::kSize + 1, 'B');
  EXPECT_FALSE(behind.take(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()));
  EXPECT_EQ(d.pieces.back(), "ab");
}

TEST(Win32WriteBehind, AWriteOutThatFailsIsReportedLateAsThePosixBuildReportsIt) {
  struct Case {
    const char* what;
    DWORD error;
    bool ok_anyway;
    bool full;  // a full disk (61); else a write fault
  };
  const Case cases[] = {
      {"a full disk", ERROR_DISK_FULL, false, true},
      {"a full disk, as a handle says it", ERROR_HANDLE_DISK_FULL, false, true},
      {"nothing taken, with no error", ERROR_SUCCESS, true, true},
      {"a write fault", ERROR_WRITE_FAULT, false, false},
      {"a device error", ERROR_IO_DEVICE, false, false},
  };
  for (const Case& c : cases) {
    for (bool settled : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (settled ? ", met by a settle" : ", met by a flush"));
      Disk d;
      Win32WriteBehind behind(&d, write_to_disk);
      EXPECT_TRUE(behind.take(reinterpret_cast<const std::uint8_t*>("line\r\n"), 6));
      d.fail = true;
      d.error = c.error;
      d.ok_anyway = c.ok_anyway;
      if (settled) {
        behind.settle();  // nothing to answer here: kept
        EXPECT_FALSE(behind.holding());
      }
      try {
        behind.flush();
        ADD_FAILURE() << "the write-out's failure was not reported";
      } catch (const Refusal& r) {
        EXPECT_TRUE(c.full);
        EXPECT_EQ(r.code(), refusal::disk_full);
      } catch (const CriticalFailure& f) {
        EXPECT_FALSE(c.full);
        EXPECT_EQ(f.code(), critical::write_fault);
      }
      // Reported once; what was held is dropped, and the handle writes on.
      d.fail = false;
      EXPECT_NO_THROW(behind.flush());
      EXPECT_TRUE(d.pieces.empty());
    }
  }
}

}  // namespace
}  // namespace quarn::platform::win32
