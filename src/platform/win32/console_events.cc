#include "platform/win32/console_events.h"

#include <windows.h>

namespace quarn::platform::win32 {

namespace {

// The one object the handler reaches, with its lowest bit set while a handler uses it. The only
// state outside an object: SetConsoleCtrlHandler's handler takes no context.
std::atomic<std::uintptr_t> g_reached{0};
constexpr std::uintptr_t kInUse = 1;
static_assert(alignof(ConsoleEvents) > kInUse, "the in-use bit is the address's lowest");
// Longer than Windows waits for a handler of a close (5 s) or a shutdown (20 s by default).
constexpr DWORD kStopAnswered = 30000;

BOOL WINAPI on_control(DWORD event) { return ConsoleEvents::deliver(event); }

}  // namespace

ConsoleEvents::ConsoleEvents() {
  std::uintptr_t none = 0;
  published_ = g_reached.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(this));
  if (published_) SetConsoleCtrlHandler(on_control, TRUE);
}

ConsoleEvents::~ConsoleEvents() {
  if (!published_) return;
  SetConsoleCtrlHandler(on_control, FALSE);
  // A handler that has it in use is let finish first.
  for (std::uintptr_t self = reinterpret_cast<std::uintptr_t>(this);;) {
    std::uintptr_t expected = self;
    if (g_reached.compare_exchange_weak(expected, 0)) break;
    Sleep(0);
  }
}

int ConsoleEvents::deliver(unsigned long event) {
  for (;;) {
    std::uintptr_t p = g_reached.load();
    if (p == 0) return FALSE;  // no run: Windows's own answer
    if ((p & kInUse) != 0) {   // another event's handler has it: a moment
      Sleep(0);
      continue;
    }
    if (!g_reached.compare_exchange_weak(p, p | kInUse)) continue;
    int handled = FALSE;
    reinterpret_cast<ConsoleEvents*>(p)->note(event, handled);
    g_reached.store(p);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return handled;
    // Windows ends the program as soon as the handler of a close, logoff or shutdown returns:
    // it returns once the run has answered the stop and its object has gone, or when Windows
    // would have ended the program anyway.
    for (DWORD waited = 0; g_reached.load() == p || g_reached.load() == (p | kInUse); waited += 10) {
      if (waited >= kStopAnswered) break;
      Sleep(10);
    }
    return handled;
  }
}

void ConsoleEvents::note(unsigned long event, int& handled) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: handled = ignore_.load() ? TRUE : FALSE; return;
    default:
      stop_.store(true);
      handled = TRUE;
      return;
  }
}

}  // namespace quarn::platform::win32
