// The handle table apart from any system, over records whose write-behind logs what is asked of
// it: handles given as DOS gives them, the one handle that holds bytes behind, and what goes out
// before a request on another handle, a read, or a request on no handle. Built for the host and
// for Windows alike.
#include "platform/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::platform {
namespace {

struct Behind {
  std::vector<std::string>* log;
  std::string name;
  bool takes = true;
  bool take(const std::uint8_t* /*bytes*/, std::size_t count) {
    log->push_back(name + " take " + std::to_string(count));
    return takes;
  }
  void flush() { log->push_back(name + " flush"); }
  void settle() noexcept { log->push_back(name + " settle"); }
};

struct Record {
  std::string name;
  std::optional<Behind> behind;
  bool written = false;
};

class HandleTableTest : public ::testing::Test {
 protected:
  // A record that gathers its writes behind, logging to log_.
  Record Writer(const std::string& name) { return Record{name, Behind{&log_, name}}; }
  std::vector<std::string> Log() { return std::exchange(log_, {}); }

  std::vector<std::string> log_;
  HandleTable<Record> table_;
  const std::uint8_t bytes_[4] = {'a', 'b', 'c', 'd'};
};

TEST_F(HandleTableTest, GivesTheLowestFreeHandlePastTheStandardOnes) {
  EXPECT_EQ(kFirstFileHandle, 5);
  EXPECT_EQ(table_.add_handle(Record{"a"}), 5);
  EXPECT_EQ(table_.add_handle(Record{"b"}), 6);
  EXPECT_EQ(table_.add_handle(Record{"c"}), 7);
  EXPECT_EQ(table_.remove(6).name, "b");
  EXPECT_EQ(table_.find(6), nullptr);
  EXPECT_EQ(table_.add_handle(Record{"d"}), 6);
  EXPECT_EQ(table_.add_handle(Record{"e"}), 8);
  EXPECT_EQ(table_.entry(6, "read").name, "d");
  // The standard handles are only the ones put there: none is given to a file.
  table_.put_standard(standard_handle::output, Record{"output"});
  EXPECT_EQ(table_.entry(standard_handle::output, "write").name, "output");
  std::vector<std::string> own;
  table_.for_each_own([&](Record& r) { own.push_back(r.name); });
  EXPECT_EQ(own, (std::vector<std::string>{"a", "d", "c", "e"}));
  EXPECT_TRUE(process_handle(standard_handle::input));
  EXPECT_TRUE(process_handle(standard_handle::output));
  EXPECT_FALSE(process_handle(kFirstFileHandle));
}

TEST_F(HandleTableTest, RefusesAHandleThatIsNotOpenNamingTheRequest) {
  table_.add_handle(Record{"a"});
  for (Handle h : {-1, 0, 4, 6, 1000}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(table_.find(h), nullptr);
    try {
      table_.entry(h, "seek");
      ADD_FAILURE() << "not refused";
    } catch (const Refusal& r) {
      EXPECT_EQ(r.code(), refusal::invalid_handle);
      EXPECT_EQ(r.call(), "seek");
      EXPECT_EQ(r.error(), 0);
      EXPECT_NE(r.account().reason.find(std::to_string(h)), std::string::npos) << r.what();
    }
  }
}

TEST_F(HandleTableTest, OneHandleHoldsBytesBehindAtATime) {
  Handle a = table_.add_handle(Writer("a"));
  Handle b = table_.add_handle(Writer("b"));
  Record& ra = table_.entry(a, "write");
  Record& rb = table_.entry(b, "write");
  EXPECT_TRUE(table_.gather(ra, bytes_, 4));
  EXPECT_TRUE(ra.written);
  EXPECT_EQ(table_.holder(), &ra);
  EXPECT_TRUE(table_.gather(ra, bytes_, 2));  // more of the same: nothing goes out
  EXPECT_EQ(Log(), (std::vector<std::string>{"a take 4", "a take 2"}));
  // Another handle's write: what a holds goes out quietly first.
  EXPECT_TRUE(table_.gather(rb, bytes_, 3));
  EXPECT_EQ(table_.holder(), &rb);
  EXPECT_EQ(Log(), (std::vector<std::string>{"a settle", "b take 3"}));
  // A request on a: b's bytes quietly, then a's own flush, which answers for itself.
  table_.flush_behind(ra);
  EXPECT_EQ(table_.holder(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"b settle", "a flush"}));
  // A request on no handle: the holder's bytes quietly, once.
  table_.gather(ra, bytes_, 1);
  Log();
  table_.settle_behind();
  table_.settle_behind();
  EXPECT_EQ(table_.holder(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"a settle"}));
}

TEST_F(HandleTableTest, AWriteNotTakenInLeavesNothingHeld) {
  Handle a = table_.add_handle(Writer("a"));
  Handle b = table_.add_handle(Writer("b"));
  Handle plain = table_.add_handle(Record{"device"});
  Record& ra = table_.entry(a, "write");
  Record& rb = table_.entry(b, "write");
  EXPECT_TRUE(table_.gather(ra, bytes_, 4));
  Log();
  rb.behind->takes = false;
  EXPECT_FALSE(table_.gather(rb, bytes_, 4));
  EXPECT_FALSE(rb.written);
  EXPECT_EQ(table_.holder(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"a settle", "b take 4"}));
  // A cut (no bytes) and a handle without a write-behind are the caller's to make.
  EXPECT_FALSE(table_.gather(ra, bytes_, 0));
  EXPECT_FALSE(table_.gather(table_.entry(plain, "write"), bytes_, 4));
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(HandleTableTest, AReadSeesWhatWasWrittenBeforeIt) {
  Handle w = table_.add_handle(Writer("w"));
  Handle r = table_.add_handle(Record{"reader"});
  Record& writer = table_.entry(w, "write");
  Record& reader = table_.entry(r, "read");
  table_.gather(writer, bytes_, 4);
  Log();
  // A reader on another file leaves the writer's bytes held.
  table_.before_read(reader, false);
  EXPECT_EQ(table_.holder(), &writer);
  EXPECT_EQ(Log(), std::vector<std::string>{});
  // On the held file it sees them.
  table_.before_read(reader, true);
  EXPECT_EQ(table_.holder(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"w settle"}));
  // A read through the writer itself has its own bytes written out first.
  table_.gather(writer, bytes_, 4);
  Log();
  table_.before_read(writer, false);
  EXPECT_EQ(Log(), (std::vector<std::string>{"w flush"}));
}

TEST_F(HandleTableTest, AHandleTakenOutHoldsNothingAnyMore) {
  Handle a = table_.add_handle(Writer("a"));
  table_.gather(table_.entry(a, "write"), bytes_, 4);
  Record gone = table_.remove(a);
  EXPECT_EQ(table_.holder(), nullptr);
  EXPECT_EQ(gone.name, "a");
  Log();
  table_.settle_behind();
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn::platform
