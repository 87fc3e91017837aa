// File names: the archive name from the command tail, the device form, the canonical name, and
// how canonical names find the host's files.
#include <gtest/gtest.h>

#include "channels/canonical_name.h"
#include "channels/error.h"
#include "platform/dos_names.h"
#include "run/archive_name.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::World;

struct TailCase {
  std::string tail;
  std::string name;  // empty: too long
};

// The limit of 13 bytes counts what is left once leading blanks are skipped, trailing blanks
// included: 11 letters and three blanks make 14 and fail. A carriage return or a NUL ends the
// name. The default name stays in lower case, while a given one is raised.
TEST(ArchiveName, FromTheCommandTail) {
  const TailCase cases[] = {
      {"", "newuser.rep"},
      {" ", "newuser.rep"},
      {"  new.txt", "NEW.TXT"},
      {" abc.rep   ", "ABC.REP   "},         // trailing blanks stay; opening drops them
      {" abcdefghijklm", "ABCDEFGHIJKLM"},   // 13 bytes pass
      {" abcdefghijklmn", ""},               // 14 do not
      {" abcdefghijk   ", ""},               // 11 letters and three blanks
      {" \tx", "\tX"},                        // a tab is not skipped
      {" ab\rcd", "AB"},
      {std::string(" ab\0cd", 6), "AB"},
      {" Mixed.Case", "MIXED.CASE"},
      {" \xe4x", "\xe4X"},                    // only a to z change
  };
  for (const auto& c : cases) {
    ArchiveName got = archive_name(c.tail);
    // An empty expected name can mark a tail that is too long because a tail without a name gives
    // the default, not an empty string.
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
  // Each argument brings one blank of its own in front, even the first, so "  new.txt" starts with
  // three here.
  EXPECT_EQ(command_tail(3, two), "   new.txt b");
  EXPECT_EQ(archive_name(command_tail(2, two)).name, "NEW.TXT");
}

TEST(DeviceForm, FourLettersAndAColon) {
  EXPECT_EQ(device_form("LPT1:"), Kind::lpt1);
  EXPECT_EQ(device_form("lpt1:"), Kind::lpt1);
  EXPECT_EQ(device_form("pipe:x"), Kind::pipe);
  EXPECT_EQ(device_form("COM2:9600,n,8,1"), Kind::com2);
  // The colon has to be the fifth byte, after a known name: LPT1 lacks it, PRN: has it fourth, and
  // NULL: and LPT4: have the right shape but name no device.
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
  // An expected name can't hold a literal @, since each one is replaced. An error number such as
  // "64" has none and passes through unchanged.
  std::string expand(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '@' ? "C:\\" + world.dos_dir() + "\\" : std::string(1, c);
    return out;
  }
  World world{false};
};

TEST_F(CanonicalNames, Table) {
  std::string dir = world.dos_dir();
  // The parent case needs a current directory at least two levels deep: without a backslash rfind
  // gives npos and substr would return the whole of dir.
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
      {"\\..\\x", "64"},
      {"\\\\server\\share\\f", "\\\\SERVER\\SHARE\\F"},
      {"q:x.txt", "68"},
      {"1:x.txt", "68"},
      {"*.txt", "@*.TXT", true},
      {"quarn?.rep", "@QUARN?.REP", true},
      {"*\\x", "@*\\X", false},  // only the last component counts as a pattern
      {"abc.", "@ABC."},
      {"abcdefghi.x", "64"},       // the ninth byte began the extension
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
      // No separate check for a missing error is needed: if a name comes back where "64" was
      // expected, the comparison of names fails, and an error where a name was expected fails in
      // the handler.
      CanonicalName got = canonical_name(*world.os, c.given);
      EXPECT_EQ(got.name, expand(c.expected));
      EXPECT_EQ(got.pattern, c.pattern);
    } catch (const Error& e) {
      EXPECT_EQ(std::to_string(e.number()), c.expected);
    }
  }
}

TEST_F(CanonicalNames, ForbiddenBytesFailWith64) {
  // The length 14 takes in the literal's closing NUL, so a NUL between two letters is tried too.
  // It fails there, though NULs at the end of a name are dropped.
  for (char c : std::string("\"+,:;<=>[]|\x01\x1f", 14)) {
    std::string name = std::string("a") + c + "b";
    // "a:b" would read as a name on drive A, so the colon is moved behind two letters.
    if (c == ':') name = "ab:c";
    try {
      canonical_name(*world.os, name);
      ADD_FAILURE() << "accepted byte " << int(c);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 64) << int(c);
    }
  }
}

TEST_F(CanonicalNames, LongerThan129BytesFails) {
  // Every piece is a valid eight-letter component, so length alone can cause the error. With a
  // 40-byte prefix, 12 pieces of nine bytes give 148, and the final x 149. The exact limit is not
  // probed.
  std::string deep;
  while (expand("@").size() + deep.size() < 140) deep += "abcdefgh\\";
  try {
    canonical_name(*world.os, deep + "x");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 64);
  }
}

TEST(DosNames, PatternsMatchAsTheFindServicesDo) {
  using platform::matches_pattern;
  EXPECT_TRUE(matches_pattern("QUARNU.REP", "QUARNU.REP"));
  EXPECT_TRUE(matches_pattern("*.REP", "QUARNU.REP"));
  EXPECT_TRUE(matches_pattern("*.*", "README"));
  // A question mark also matches a missing character, here the third of the extension.
  EXPECT_TRUE(matches_pattern("?UARNU.RE?", "QUARNU.RE"));
  EXPECT_TRUE(matches_pattern("Q*.*", "QUARNU.REP"));
  EXPECT_FALSE(matches_pattern("Q*", "QUARNU.REP"));  // no extension in the pattern
  EXPECT_FALSE(matches_pattern("*.TXT", "QUARNU.REP"));
  EXPECT_FALSE(matches_pattern("QUARNU", "QUARNU.REP"));
  EXPECT_EQ(platform::dos_listing_name("quarnu.rep"), "QUARNU.REP");
  // A name that doesn't fit eight and three gives an empty string here; canonical_name would cut
  // the long extension instead.
  EXPECT_EQ(platform::dos_listing_name("quarnu.report"), "");
  EXPECT_EQ(platform::dos_listing_name("a b"), "");
  // Device names are known in either case and with an extension behind them. DOS counts printers
  // from 1, the host from 0, so LPT2 is lp1.
  EXPECT_EQ(platform::reserved_device("nul.txt"), "/dev/null");
  EXPECT_EQ(platform::reserved_device("LPT2"), "/dev/lp1");
  EXPECT_EQ(platform::reserved_device("NULL"), "");
}

TEST(HostNames, LookedUpIgnoringCaseLowerCasePreferred) {
  World w(false);
  w.scratch.write("Quarnu.REP", "x");
  // The two files in Sub differ only in case, so this test needs a host file system that tells
  // case apart.
  w.scratch.mkdir("Sub");
  w.scratch.write("Sub/B.txt", "1");
  w.scratch.write("Sub/b.TXT", "2");
  w.scratch.write("both.txt", "upper");
  w.scratch.write("BOTH.TXT", "lower");
  std::string at = "C:\\" + w.dos_dir() + "\\";
  EXPECT_EQ(w.posix->host_path(at + "QUARNU.REP"), w.scratch.path("Quarnu.REP"));
  EXPECT_EQ(w.posix->host_path(at + "SUB\\B.TXT"), w.scratch.path("Sub/B.txt"));  // first in byte order
  // The lower-case file wins although BOTH.TXT matches byte for byte and sorts first.
  EXPECT_EQ(w.posix->host_path(at + "BOTH.TXT"), w.scratch.path("both.txt"));
  // Nothing matches, so the answer is the lower-case name a new file would get.
  EXPECT_EQ(w.posix->host_path(at + "NEW.TXT"), w.scratch.path("new.txt"));
  // NUL is the device in any directory, as under DOS.
  EXPECT_EQ(w.posix->host_path(at + "SUB\\NUL"), "/dev/null");
  EXPECT_EQ(w.posix->host_path("C:\\TMP"), "/tmp");
}

}  // namespace
}  // namespace quarn
