// The read-ahead apart from any system, over a source that counts its reads: requests answered
// from large pieces (copied, or left where they are held), the end, a failure passed on with nothing held, a move
// forgotten. Built for the host and for Windows alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/basic_read_ahead.h"

namespace quarn::platform {
namespace {

struct Counted {
  const std::string* file;
  std::size_t* at;
  int* calls;
  std::size_t fail_at = static_cast<std::size_t>(-1);  // a read that starts here fails
  std::ptrdiff_t operator()(std::uint8_t* into, std::size_t count) const {
    ++*calls;
    if (*at == fail_at) return -1;
    std::size_t n = std::min(count, file->size() - *at);
    file->copy(reinterpret_cast<char*>(into), n, *at);
    *at += n;
    return static_cast<std::ptrdiff_t>(n);
  }
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return s;
}

TEST(ReadAhead, AnswersSmallRequestsFromLargePieces) {
  using Ahead = BasicReadAhead<Counted>;
  struct Case {
    std::size_t size;
    std::size_t request;
    int calls;  // the source's reads, the one that answers the end included
  };
  const Case cases[] = {
      {0, 512, 1},      {511, 512, 2},  {Ahead::kPiece, 512, 2}, {Ahead::kPiece + 1, 512, 3},
      {200000, 512, 5}, {200000, 1, 5}, {200000, 100000, 5},
  };
  for (const Case& c : cases) {
    for (bool lent : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes in requests of " + std::to_string(c.request) +
                   (lent ? ", left in place" : ", copied"));
      std::string file = pattern(c.size);
      std::size_t at = 0;
      int calls = 0;
      Ahead ahead(Counted{&file, &at, &calls});
      std::string got;
      std::vector<std::uint8_t> buffer(c.request);
      for (;;) {
        const std::uint8_t* bytes = buffer.data();
        std::ptrdiff_t n = lent ? ahead.lend(buffer.size(), bytes) : ahead.read(buffer.data(), buffer.size());
        ASSERT_GE(n, 0);
        ASSERT_LE(static_cast<std::size_t>(n), c.request);
        if (n == 0) break;
        got.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
      }
      EXPECT_EQ(got, file);
      EXPECT_EQ(calls, c.calls);
    }
  }
}

TEST(ReadAhead, PassesAFailureOnAndForgetsAMove) {
  std::string file = pattern(3 * BasicReadAhead<Counted>::kPiece);
  std::size_t at = 0;
  int calls = 0;
  BasicReadAhead<Counted> ahead(Counted{&file, &at, &calls, BasicReadAhead<Counted>::kPiece});
  std::uint8_t buffer[512];
  std::size_t read = 0;
  while (read < BasicReadAhead<Counted>::kPiece) read += static_cast<std::size_t>(ahead.read(buffer, sizeof buffer));
  EXPECT_EQ(ahead.read(buffer, sizeof buffer), -1);  // the second piece's read fails
  EXPECT_EQ(ahead.read(buffer, sizeof buffer), -1);  // nothing was held from it
  // The handle moved: what is read next comes from where it stands now.
  const std::size_t moved_to = 2 * BasicReadAhead<Counted>::kPiece + 5;
  at = moved_to;
  ahead.forget();
  ASSERT_EQ(ahead.read(buffer, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), file.substr(moved_to, 4));
}

}  // namespace
}  // namespace quarn::platform
