// File names: the archive name from the command tail, the device form, the canonical name, and
// how canonical names find the host's files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <set>

#include "channels/canonical_name.h"
#include "channels/channels.h"
#include "channels/error.h"
#include "platform/dos_names.h"
#include "run/archive_name.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::World;

struct TailCase {
  std::string tail;
  std::string name;  // empty: too long
};

TEST(ArchiveName, FromTheCommandTail) {
  const TailCase cases[] = {
      {"", "newuser.rep"},
      {" ", "newuser.rep"},
      {"  new.txt", "NEW.TXT"},
      {" abc.rep   ", "ABC.REP   "},        // trailing blanks stay; opening drops them
      {" abcdefghijklm", "ABCDEFGHIJKLM"},  // 13 bytes pass
      {" abcdefghijklmn", ""},              // 14 do not
      {" abcdefghijk   ", ""},              // 11 letters and three blanks
      {" \tx", "\tX"},                      // a tab is not skipped
      {" ab\rcd", "AB"},
      {std::string(" ab\0cd", 6), "AB"},
      {" Mixed.Case", "MIXED.CASE"},
      {" \xe4x", "\xe4X"},  // only a to z change
  };
  for (const auto& c : cases) {
    ArchiveName got = archive_name(c.tail);
    EXPECT_EQ(got.too_long, c.name.empty()) << c.tail;
    if (!c.name.empty()) {
      EXPECT_EQ(got.name, c.name) << c.tail;
    }
  }
}

TEST(ArchiveName, CommandTailIsTheArgumentsJoinedByBlanks) {
  const char* none[] = {"quarn"};
  const char* two[] = {"quarn", "  new.txt", "b"};
  EXPECT_EQ(command_tail(1, none), "");
  EXPECT_EQ(command_tail(3, two), "   new.txt b");
  EXPECT_EQ(archive_name(command_tail(2, two)).name, "NEW.TXT");
}

TEST(DeviceForm, FourLettersAndAColon) {
  EXPECT_EQ(device_form("LPT1:"), Kind::lpt1);
  EXPECT_EQ(device_form("lpt1:"), Kind::lpt1);
  EXPECT_EQ(device_form("pipe:x"), Kind::pipe);
  EXPECT_EQ(device_form("COM2:9600,n,8,1"), Kind::com2);
  EXPECT_FALSE(device_form("LPT1"));
  EXPECT_FALSE(device_form("PRN:"));
  EXPECT_FALSE(device_form("NULL:"));
  EXPECT_FALSE(device_form("LPT4:"));
}

struct NameCase {
  std::string given;
  std::string expected;  // "@" stands for "C:\<current directory>\"; a number: the error
  bool pattern = false;
};

class CanonicalNames : public ::testing::Test {
 protected:
  std::string expand(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '@' ? "C:\\" + world.dos_dir() + "\\" : std::string(1, c);
    return out;
  }
  World world{false};
};

TEST_F(CanonicalNames, Table) {
  std::string dir = world.dos_dir();
  std::string parent = dir.substr(0, dir.rfind('\\'));
  const NameCase cases[] = {
      {"newuser.rep", "@NEWUSER.REP"},
      {"abcdefghijklm", "@ABCDEFGH.IJK"},
      {"abcdefghij.txt", "64"},
      {"archive.text", "@ARCHIVE.TEX"},
      {"new.txt   ", "@NEW.TXT"},
      {std::string("new.txt\0\0", 9), "@NEW.TXT"},
      {"c:\\dir\\file.txt", "C:\\DIR\\FILE.TXT"},
      {"C:/dir/file.txt", "C:/DIR/FILE.TXT"},
      {"sub/x.txt", "@SUB/X.TXT"},
      {".\\x.txt", "@X.TXT"},
      {"..\\x.txt", "C:\\" + parent + "\\X.TXT"},
      {"a\\..\\b", "@B"},
      {"x\\.", "@X"},
      {"x\\..", "C:\\" + dir},  // the directory itself, as a "." or ".." leaves it
      {"sub\\", "@SUB\\"},      // a separator at the end stays: the name is a directory's
      {"sub/", "@SUB/"},
      {"sub\\.\\", "@SUB\\"},
      {"a\\..\\", "@"},
      {"\\", "C:\\"},
      {"\\..\\x", "64"},
      {"\\\\server\\share\\f", "\\\\SERVER\\SHARE\\F"},
      {"q:x.txt", "68"},
      {"1:x.txt", "68"},
      {"*.txt", "@*.TXT", true},
      {"quarn?.rep", "@QUARN?.REP", true},
      {"*\\x", "@*\\X", false},  // only the last component counts as a pattern
      {"abc.", "@ABC."},
      {"abcdefghi.x", "64"},  // the ninth byte began the extension
      {"a.b.c", "64"},
      {"...x", "64"},
      {".x", "64"},
      {"..x", "64"},
      {" x", "64"},
      {"a b", "@A B"},
      {"PRN:", "64"},
      {"\x7f\x80\xff", "@\x7f\x80\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    try {
      CanonicalName got = canonical_name(*world.os, c.given);
      EXPECT_EQ(got.name, expand(c.expected));
      EXPECT_EQ(got.pattern, c.pattern);
    } catch (const Error& e) {
      EXPECT_EQ(std::to_string(e.number()), c.expected);
    }
  }
}

TEST_F(CanonicalNames, ForbiddenBytesFailWith64) {
  for (char c : std::string("\"+,:;<=>[]|\x01\x1f", 14)) {
    std::string name = std::string("a") + c + "b";
    if (c == ':') name = "ab:c";
    try {
      canonical_name(*world.os, name);
      ADD_FAILURE() << "accepted byte " << int(c);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 64) << int(c);
    }
  }
}

// A relative name of `length` bytes that the canonical name takes over unchanged: components of
// eight letters, and a last one of up to nine bytes.
std::string name_of(std::size_t length) {
  std::string name;
  while (length - name.size() > 9) name += "abcdefgh\\";
  std::size_t tail = length - name.size();
  return name + (tail == 9 ? std::string("abcde.xyz") : std::string(tail, 'x'));
}

// The limit of 129 bytes leaves the current directory out: a relative name may add 126 bytes
// after "C:\DIR\" (or what is left of it), as after "C:\" at the root, and an absolute name
// makes 129.
void expect_the_limit(platform::FileServices& os) {
  std::string at = "C:\\" + os.current_directory(3);
  if (at.back() != '\\') at += '\\';
  EXPECT_EQ(canonical_name(os, name_of(126)).name, at + platform::to_upper_ascii(name_of(126)));
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, name_of(127)); }), 64);
  // A name that climbs out of the directory adds as much after what is left of it.
  std::string parent = at.substr(0, at.rfind('\\', at.size() - 2) + 1);
  EXPECT_EQ(canonical_name(os, "..\\" + name_of(126)).name, parent + platform::to_upper_ascii(name_of(126)));
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, "..\\" + name_of(127)); }), 64);
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, "x\\..\\" + name_of(127)); }), 64);
  EXPECT_EQ(canonical_name(os, "\\" + name_of(126)).name.size(), 129u);
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, "\\" + name_of(127)); }), 64);
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, "c:\\" + name_of(127)); }), 64);
}

TEST_F(CanonicalNames, LongerThan129BytesFails) {
  std::string deep;
  while (deep.size() < 140) deep += "abcdefgh\\";
  try {
    canonical_name(*world.os, deep + "x");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 64);
  }
  expect_the_limit(*world.os);
}

// A board in a directory that DOS could never have had: long, deep, with bytes from 0x80 up,
// blanks and mixed case. Its whole path reaches the canonical names and the host untouched,
// files are made, written, read and deleted where they belong, and the names' limit is the same
// as in any other directory.
struct BoardCase {
  std::string what;
  std::string board;  // below the scratch root
};

std::string deep_board(std::size_t length) {
  std::string board;
  for (int level = 0; board.size() < length; ++level) {
    std::string part = "Level " + std::to_string(level) + " \xc4\xd6\xfc\x80\xff mixed Case ";
    part.resize(std::min<std::size_t>(190, length - board.size()), 'd');
    board += (board.empty() ? "" : "/") + part;
  }
  return board;
}

// The host directory as the current-directory query gives it: capitals, backslashes.
std::string dos_text(const std::string& host) {
  std::string text;
  for (char c : host.substr(1)) text.push_back(c == '/' ? '\\' : c);
  return platform::to_upper_ascii(text);
}

TEST(CanonicalNamesInAnyBoard, NothingIsCutOrLost) {
  const BoardCase cases[] = {
      {"bytes from 0x80 up", "\x80\xe4\xff bbs"}, {"blanks", " my  bbs "},
      {"mixed case", "Board/MixedCase"},          {"200 bytes", std::string(100, 'a') + "/" + std::string(99, 'B')},
      {"4,000 bytes deep", deep_board(4000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(false, c.board);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(w.scratch.dir().c_str(), real), nullptr);
    std::string host = real;
    std::string text = dos_text(host);
    ASSERT_EQ(w.dos_dir(), text);
    std::string at = "C:\\" + text + "\\";
    EXPECT_EQ(canonical_name(*w.os, "newuser.rep").name, at + "NEWUSER.REP");
    EXPECT_EQ(w.posix->host_path(at + "NEWUSER.REP"), host + "/newuser.rep");
    std::string parent = host.substr(0, host.rfind('/'));
    EXPECT_EQ(canonical_name(*w.os, "..\\up.txt").name, "C:\\" + dos_text(parent) + "\\UP.TXT");
    EXPECT_EQ(w.posix->host_path("C:\\" + dos_text(parent) + "\\UP.TXT"), parent + "/up.txt");
    expect_the_limit(*w.os);

    w.scratch.write("quarnu.rep", "Line One\r\n");
    w.scratch.mkdir("Sub Dir");
    Channels ch(*w.os);
    ch.open("newuser.rep", 3, kDefaultRecordLength, Mode::append);
    ch.open("sub dir\\new.txt", 4, kDefaultRecordLength, Mode::write);
    ch.select(3);
    ch.write_line("appended");
    ch.select(4);
    ch.write_line("below");
    ch.close({3, 4});
    EXPECT_EQ(w.scratch.read("newuser.rep"), "appended\r\n");
    EXPECT_EQ(w.scratch.read("Sub Dir/new.txt"), "below\r\n");
    ch.open("quarnu.rep", 2, kDefaultRecordLength, Mode::read);
    EXPECT_EQ(ch.read_line(2), "Line One");
    ch.close({2});
    ch.remove_files("quarnu.rep");
    EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
    EXPECT_EQ(testing::error_of([&] { ch.remove_files("*.rep"); }), 0);
    EXPECT_FALSE(w.scratch.exists("newuser.rep"));
  }
}

TEST(HostNames, ABoardDirectoryThatCannotBeHadIsNoDirectory) {
  // Standing in "/" instead would act on files that are not the board's.
  testing::Scratch scratch;
  platform::PosixServices os(platform::PosixOptions{.directory = scratch.path("gone"),
                                                    .input_fd = -1,
                                                    .output_fd = -1,
                                                    .terminal = "",
                                                    .parallel_port = "",
                                                    .print_scheduler = false});
  EXPECT_EQ(testing::error_of([&] { canonical_name(os, "process.log"); }), 68);
  EXPECT_EQ(canonical_name(os, "\\tmp\\x").name, "C:\\TMP\\X");  // an absolute name needs none
}

TEST(DosNames, PatternsMatchAsTheFindServicesDo) {
  using platform::matches_pattern;
  EXPECT_TRUE(matches_pattern("QUARNU.REP", "QUARNU.REP"));
  EXPECT_TRUE(matches_pattern("*.REP", "QUARNU.REP"));
  EXPECT_TRUE(matches_pattern("*.*", "README"));
  EXPECT_TRUE(matches_pattern("?UARNU.RE?", "QUARNU.RE"));
  EXPECT_TRUE(matches_pattern("Q*.*", "QUARNU.REP"));
  EXPECT_FALSE(matches_pattern("Q*", "QUARNU.REP"));  // no extension in the pattern
  EXPECT_FALSE(matches_pattern("*.TXT", "QUARNU.REP"));
  EXPECT_FALSE(matches_pattern("QUARNU", "QUARNU.REP"));
  EXPECT_EQ(platform::dos_listing_name("quarnu.rep"), "QUARNU.REP");
  EXPECT_EQ(platform::dos_listing_name("quarnu.report"), "");
  EXPECT_EQ(platform::dos_listing_name("a b"), "");
  EXPECT_EQ(platform::reserved_device("nul.txt"), "/dev/null");
  EXPECT_EQ(platform::reserved_device("LPT2"), "/dev/lp1");
  EXPECT_EQ(platform::reserved_device("NULL"), "");
}

TEST(HostNames, AFindListsOnlyNamesThatCanBeAskedForAgain) {
  // A name found is a name the caller opens next: it must be one 8.3 component as it stands,
  // upper-cased in ASCII only. Names that a caller could not give back (wildcards, separators,
  // blanks, the bytes no name may hold, a second dot, too long a part) are passed over.
  struct Case {
    std::string host;
    std::string listed;  // empty: not listed
  };
  const Case cases[] = {
      {"plain.txt", "PLAIN.TXT"},
      {"noext", "NOEXT"},
      {"Mixed.Rep", "MIXED.REP"},
      {"a!b~1.$_", "A!B~1.$_"},
      {"caf\xc3\xa9", "CAF\xc3\xa9"},
      {"eightch8.ext", "EIGHTCH8.EXT"},
      {"star*.txt", ""},
      {"what?.txt", ""},
      {"a b.txt", ""},
      {"back\\sl.txt", ""},
      {"a.b.c", ""},
      {"trail.", ""},
      {"plus+.txt", ""},
      {"semi;.txt", ""},
      {"brack[.txt", ""},
      {"quote\".txt", ""},
      {"ctl\x01.txt", ""},
      {"ninechars.txt", ""},
      {"name.four", ""},
      {".hidden", ""},
  };
  World w(false);
  std::set<std::string> expected;
  for (const Case& c : cases) {
    w.scratch.write(c.host, "x");
    if (!c.listed.empty()) expected.insert(c.listed);
  }
  w.scratch.mkdir("subdir");  // directories are not listed either
  std::set<std::string> listed;
  std::string at = "C:\\" + w.dos_dir() + "\\";
  try {
    for (std::string name = w.posix->find_first(at + "*.*");; name = w.posix->find_next()) listed.insert(name);
  } catch (const platform::Refusal& r) {
    EXPECT_EQ(r.code(), platform::refusal::no_more_files);
  }
  EXPECT_EQ(listed, expected);
}

TEST(HostNames, LookedUpIgnoringCaseLowerCasePreferred) {
  World w(false);
  w.scratch.write("Quarnu.REP", "x");
  w.scratch.mkdir("Sub");
  w.scratch.write("Sub/B.txt", "1");
  w.scratch.write("Sub/b.TXT", "2");
  w.scratch.write("both.txt", "upper");
  w.scratch.write("BOTH.TXT", "lower");
  std::string at = "C:\\" + w.dos_dir() + "\\";
  EXPECT_EQ(w.posix->host_path(at + "QUARNU.REP"), w.scratch.path("Quarnu.REP"));
  EXPECT_EQ(w.posix->host_path(at + "SUB\\B.TXT"), w.scratch.path("Sub/B.txt"));  // first in byte order
  EXPECT_EQ(w.posix->host_path(at + "BOTH.TXT"), w.scratch.path("both.txt"));
  EXPECT_EQ(w.posix->host_path(at + "NEW.TXT"), w.scratch.path("new.txt"));
  EXPECT_EQ(w.posix->host_path(at + "SUB\\NUL"), "/dev/null");
  EXPECT_EQ(w.posix->host_path("C:\\TMP"), "/tmp");
}

}  // namespace
}  // namespace quarn
