// The read-ahead of a regular file opened for reading only, over a Win32 handle: ReadFile in
// large pieces, the 512-byte requests answered from what was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/basic_read_ahead.h"

namespace quarn::platform::win32 {

// ReadFile on the handle: a count, 0 at the end (a broken pipe included), -1 with the error left
// for GetLastError.
struct HandleRead {
  void* handle;  // the Win32 HANDLE
  std::ptrdiff_t operator()(std::uint8_t* into, std::size_t count) const;
};

class Win32ReadAhead : public BasicReadAhead<HandleRead> {
 public:
  explicit Win32ReadAhead(void* handle) : BasicReadAhead(HandleRead{handle}) {}
};

}  // namespace quarn::platform::win32
