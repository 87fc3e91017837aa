// Services that pass every call to a sandbox's POSIX services, refusing names outside it; the
// console, the screen, the keyboard and the interrupts are left alone, and there is no printer.
#pragma once

#include "fuzz/sandbox.h"
#include "platform/forwarding_services.h"

namespace quarn::fuzz {

class FencedServices final : public platform::ForwardingServices {
 public:
  explicit FencedServices(Sandbox& sandbox) : ForwardingServices(sandbox.posix()), sandbox_(sandbox) {}

  void console_out(std::uint8_t) override {}
  void clear_screen() override {}
  void screen_out(std::uint8_t) override {}
  int screen_columns() override { return 80; }
  platform::Handle open_printer() override { throw platform::Refusal(platform::refusal::access_denied); }
  void ignore_interrupts() override {}
  void restore_interrupts() override {}
  void wait_key() override {}

 protected:
  // Every request on a name is fenced.
  void enter(platform::Method m, const std::string& name, platform::Handle, std::size_t) override {
    using M = platform::Method;
    switch (m) {
      case M::open:
      case M::create:
      case M::find_first:
      case M::remove:
      case M::open_beside:
      case M::rename_beside:
      case M::remove_beside:
      case M::open_place:
      case M::remove_place: fence(name); break;
      default: break;
    }
  }

 private:
  void fence(const std::string& name) const {
    if (!sandbox_.allowed(name)) throw platform::Refusal(platform::refusal::path_not_found);
  }
  Sandbox& sandbox_;
};

}  // namespace quarn::fuzz
