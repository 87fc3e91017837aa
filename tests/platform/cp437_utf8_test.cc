// Code page 437 as UTF-8: the bytes below 0x80 pass as they are, each byte from 0x80 up becomes
// the one character it stands for.
#include "platform/posix/cp437_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::platform {
namespace {

std::string converted(Cp437ToUtf8& text, const std::string& bytes) {
  std::string out(Cp437ToUtf8::kGrowth * bytes.size(), '\0');
  out.resize(text.convert(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data()));
  return out;
}

TEST(Cp437ToUtf8, AsciiAndTheControlBytesPassUnchanged) {
  Cp437ToUtf8 text;
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  EXPECT_EQ(converted(text, ascii), ascii);
}

TEST(Cp437ToUtf8, TheBytesFrom0x80UpAreTheirCharacters) {
  Cp437ToUtf8 text;
  struct Case {
    std::string bytes;
    std::string characters;
  };
  const Case cases[] = {
      {"Jos\x82 M\x81ller, Z\x81rich", "José Müller, Zürich"},
      {"\x80\x87\xa4\xa5\x9c\x9d\x9e\x9f\xe1", "ÇçñÑ£¥₧ƒß"},
      {"\xc9\xcd\xbb\xba\xc8\xbc \xda\xc4\xbf\xb3\xc0\xd9", "╔═╗║╚╝ ┌─┐│└┘"},
      {"\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf\xfe", "░▒▓█▄▌▐▀■"},
      {"\xe0\xe3\xe4\xea\xec\xf1\xf4\xf5\xf8\xfb\xfd\xff", "απΣΩ∞±⌠⌡°√²\u00a0"},
      {"A\r\n\f\b_\x82\x1b", "A\r\n\f\b_é\x1b"},  // control bytes among the characters
  };
  for (const Case& c : cases) EXPECT_EQ(converted(text, c.bytes), c.characters);
}

TEST(Cp437ToUtf8, EveryHighByteIsOneCharacterWithinTheRoomGiven) {
  Cp437ToUtf8 text;
  for (int c = 0x80; c <= 0xFF; ++c) {
    SCOPED_TRACE(c);
    std::string out = converted(text, std::string(1, static_cast<char>(c)));
    // One UTF-8 sequence of two or three bytes: a lead byte, then continuation bytes only.
    ASSERT_GE(out.size(), 2u);
    ASSERT_LE(out.size(), Cp437ToUtf8::kGrowth);
    EXPECT_EQ(static_cast<unsigned char>(out[0]) & 0xC0, 0xC0);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]) & 0xC0, 0x80);
  }
  // A piece is converted whole, wherever it ends.
  std::string all;
  for (int c = 0x80; c <= 0xFF; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(converted(text, all), converted(text, all.substr(0, 77)) + converted(text, all.substr(77)));
}

}  // namespace
}  // namespace quarn::platform
