// An open handle and its owner until it is handed on: a failure on the way from the opening to
// the channel that takes the handle closes it, so that no path leaves a handle open.
#pragma once

#include <utility>

#include "channels/requests.h"

namespace quarn {

class OpenHandle {
 public:
  OpenHandle(const Requests& requests, platform::Handle handle) : requests_(requests), handle_(handle) {}
  // A handle neither handed on nor closed is closed whatever the system answers.
  ~OpenHandle() {
    if (handle_ >= 0) requests_.close_quietly(handle_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;

  platform::Handle get() const { return handle_; }
  // Hands the handle on: its owner from now on closes it.
  platform::Handle release() { return std::exchange(handle_, -1); }
  // Closes it now, its failure as Requests::close raises it (the handle is gone either way).
  void close(bool device) { requests_.close(release(), device); }

 private:
  const Requests& requests_;
  platform::Handle handle_;
};

}  // namespace quarn
