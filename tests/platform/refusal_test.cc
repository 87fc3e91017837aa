// What a refusal of the POSIX services keeps for whoever debugs it: the host call, its errno
// and the host path, said by what(); the code the channels look at is unchanged by them. A
// refusal for a rule of the services' own names the request and its path all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/world.h"

namespace quarn {
namespace {

using testing::World;
namespace p = platform;

TEST(Refusals, SayTheCallTheErrnoAndTheHostPath) {
  World w;
  const std::string at = "C:\\" + w.dos_dir() + "\\";
  w.scratch.write("locked.txt", "x");
  w.scratch.chmod("locked.txt", 0444);
  struct Case {
    const char* what;
    std::function<void()> request;
    std::uint8_t code;
    std::string call;
    int error;
    std::string path;
  };
  const Case cases[] = {
      {"a missing file", [&] { w.posix->open(at + "MISSING.TXT", p::Access::read); }, p::refusal::file_not_found,
       "open", ENOENT, w.scratch.path("missing.txt")},
      {"a read-only file for writing", [&] { w.posix->open(at + "LOCKED.TXT", p::Access::write); },
       p::refusal::access_denied, "open", 0, w.scratch.path("locked.txt")},
      {"deleting a missing file", [&] { w.posix->remove(at + "GONE.TXT"); }, p::refusal::file_not_found, "stat", ENOENT,
       w.scratch.path("gone.txt")},
      // Refusals of the services' own rules name the request, and the path where there is one.
      {"a handle that is not open", [&] { w.posix->seek(99, p::Origin::start, 0); }, p::refusal::invalid_handle, "seek",
       0, ""},
      {"a pattern that matches nothing", [&] { w.posix->find_first(at + "*.NON"); }, p::refusal::file_not_found,
       "find_first", 0, w.scratch.dir()},
      {"a directory missing on a pattern's way", [&] { w.posix->find_first(at + "NODIR\\*.*"); },
       p::refusal::path_not_found, "opendir", ENOENT, w.scratch.path("nodir") + "/"},
      {"a name on another drive", [&] { w.posix->open("D:\\X.TXT", p::Access::read); }, p::refusal::path_not_found,
       "resolve", 0, "D:\\X.TXT"},
      {"deleting a device", [&] { w.posix->remove(at + "NUL"); }, p::refusal::access_denied, "remove", 0, "/dev/null"},
      {"a working file that is a link",
       [&] {
         w.posix->open_beside(at + "FIFO.REP", {".taken", false, {}}, p::Opening::read, {});
       },
       p::refusal::access_denied, "open", 0, w.scratch.path("fifo.rep.taken")},
      {"the directory of another drive", [&] { w.posix->current_directory(4); }, p::refusal::invalid_drive,
       "current_directory", 0, ""},
  };
  ASSERT_EQ(::symlink("fifo.rep", w.scratch.path("fifo.rep.taken").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.request();
      ADD_FAILURE() << "not refused";
    } catch (const p::Refusal& r) {
      EXPECT_EQ(r.code(), c.code);
      EXPECT_EQ(r.call(), c.call);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(r.path(), c.path);
      std::string what = r.what();
      EXPECT_EQ(what.compare(0, c.call.size() + 2, c.call + ": "), 0) << what;
      EXPECT_NE(what.find(c.path), std::string::npos) << what;
      if (c.error != 0) {
        EXPECT_NE(what.find("errno " + std::to_string(c.error)), std::string::npos) << what;
      }
    }
  }
  // A refusal made with its code alone says only that.
  EXPECT_STREQ(p::Refusal(p::refusal::access_denied).what(), "request refused");
}

}  // namespace
}  // namespace quarn
