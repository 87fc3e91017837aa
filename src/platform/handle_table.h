// The services' handles as DOS numbers them, and the write gathering across them, apart from the
// system the files are on: a slot a handle, the lowest free one given to the next file opened,
// and at most one handle at a time holding bytes written behind, which go out before anything
// else touches the files. OpenHandle is a system's own record of an open handle; the table asks
// of it only `behind` (an optional write-behind: take, flush and settle) and `written`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure_account.h"
#include "platform/handle.h"

namespace quarn::platform {

// DOS's five standard handles: input and output, then error, auxiliary and printer. The
// services keep input and output as the process's own; the first file opened is given the
// handle after them all.
namespace standard_handle {
inline constexpr Handle input = 0;
inline constexpr Handle output = 1;
inline constexpr Handle count = 5;
}  // namespace standard_handle
inline constexpr Handle kFirstFileHandle = standard_handle::count;

// Whether the handle is the process's standard input or output, which a close lets go of without
// closing it on the host.
constexpr bool process_handle(Handle handle) { return handle >= 0 && handle <= standard_handle::output; }

template <class OpenHandle>
class HandleTable {
 public:
  HandleTable() : slots_(kFirstFileHandle) {}

  // The record of an open handle. Refusal invalid_handle for one that is not open, naming the
  // request.
  OpenHandle& entry(Handle handle, const char* request) {
    if (OpenHandle* open = find(handle)) return *open;
    refuse_as(refusal::invalid_handle,
              HostAccount{request, 0, "", "no file is open on handle " + std::to_string(handle)});
  }
  // The record where the handle is open, else nullptr.
  OpenHandle* find(Handle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(handle)].get();
  }
  // A standard handle's record, in its own slot.
  void put_standard(Handle handle, OpenHandle open) {
    slots_[static_cast<std::size_t>(handle)] = std::make_unique<OpenHandle>(std::move(open));
  }
  // The record given the lowest free handle past the standard ones, as DOS gives them.
  Handle add_handle(OpenHandle open) {
    auto at = static_cast<std::size_t>(kFirstFileHandle);
    while (at < slots_.size() && slots_[at]) ++at;
    if (at == slots_.size()) slots_.emplace_back();
    slots_[at] = std::make_unique<OpenHandle>(std::move(open));
    return static_cast<Handle>(at);
  }
  // The record taken out of the table: its handle is free from now on, and whatever its
  // write-behind still holds is the record's (a close writes it out first).
  OpenHandle remove(Handle handle) {
    std::unique_ptr<OpenHandle>& slot = slots_[static_cast<std::size_t>(handle)];
    if (holding_ == slot.get()) holding_ = nullptr;
    OpenHandle open = std::move(*slot);
    slot.reset();
    return open;
  }
  // Every slot in handle order, empty where the handle is free.
  auto begin() const { return slots_.begin(); }
  auto end() const { return slots_.end(); }
  // The services' own open handles, past the process's standard input and output, in order.
  template <class Each>
  void for_each_own(Each&& each) {
    for (std::size_t at = standard_handle::output + 1; at < slots_.size(); ++at) {
      if (slots_[at]) each(*slots_[at]);
    }
  }

  // A write request on h gathered behind: whether h's write-behind took it in, h then the one
  // handle that holds bytes. When it did not, no handle holds anything any more and the request
  // is the caller's to make. What another handle held goes out first, quietly; a write-out of
  // h's own that fails throws.
  bool gather(OpenHandle& h, const std::uint8_t* bytes, std::size_t count) {
    if (!h.behind || count == 0) return false;
    if (holding_ != &h) settle_behind();
    holding_ = nullptr;
    if (!h.behind->take(bytes, count)) return false;
    holding_ = &h;
    h.written = true;
    return true;
  }
  // What is held behind written out before a request on h: h's own bytes answer a failure,
  // another handle's go quietly (its next request answers theirs).
  void flush_behind(OpenHandle& h) {
    if (holding_ != &h) settle_behind();
    holding_ = nullptr;
    if (h.behind) h.behind->flush();
  }
  // What is held written out before a request that concerns no handle; a failure is kept for the
  // holder's next request.
  void settle_behind() noexcept {
    if (holding_ == nullptr) return;
    holding_->behind->settle();
    holding_ = nullptr;
  }
  // A read on h sees what was written before it: through h itself, and, where on_held_file,
  // through the handle that holds bytes now, on the same file.
  void before_read(OpenHandle& h, bool on_held_file) {
    if (holding_ == &h || on_held_file || h.behind) flush_behind(h);
  }
  // The handle that holds bytes behind now, or nullptr.
  const OpenHandle* holder() const { return holding_; }

 private:
  std::vector<std::unique_ptr<OpenHandle>> slots_;  // by handle; empty slots are free
  OpenHandle* holding_ = nullptr;                   // the one handle that may hold bytes behind
};

}  // namespace quarn::platform
