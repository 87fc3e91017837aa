#include "platform/posix/cp437_utf8.h"

#include <cerrno>

#include "platform/failure_account.h"
#include "platform/failures.h"

namespace quarn::platform {

Cp437ToUtf8::Cp437ToUtf8() : cd_(iconv_open("UTF-8", "CP437")) {
  // iconv_open answers (iconv_t)-1 for a conversion it does not have.
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): its failure value
    refuse_as(refusal::access_denied, HostAccount{"iconv_open", errno, "", "no conversion from CP437 to UTF-8 here"});
  }
}

Cp437ToUtf8::~Cp437ToUtf8() { iconv_close(cd_); }

std::size_t Cp437ToUtf8::convert(const std::uint8_t* in, std::size_t n, char* out) {
  // iconv takes its input as char* but does not write to it. The code page is a table from
  // single bytes with no state between them, so a piece converts whole, wherever it ends.
  char* from = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t left = n;
  char* to = out;
  std::size_t room = kGrowth * n;
  iconv(cd_, &from, &left, &to, &room);
  return static_cast<std::size_t>(to - out);
}

}  // namespace quarn::platform
