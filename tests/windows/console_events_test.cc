// The console's control events as the handler meets them, delivered here as Windows would call
// it (a headless Wine has no console to send them from): Ctrl-C and Ctrl-Break ignored only
// while asked, a close, logoff or shutdown a stop that holds the handler until the run's object
// has gone, one object reached per process, and none reached once it has gone.
#include "platform/win32/console_events.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace quarn::platform::win32 {
namespace {

TEST(ConsoleEvents, InterruptsAreIgnoredOnlyWhileAsked) {
  ConsoleEvents events;
  ASSERT_TRUE(events.reached());
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    EXPECT_EQ(ConsoleEvents::deliver(event), FALSE) << event;  // Windows's own: the program ends
    events.ignore_interrupts(true);
    EXPECT_EQ(ConsoleEvents::deliver(event), TRUE) << event;
    events.ignore_interrupts(false);
    EXPECT_EQ(ConsoleEvents::deliver(event), FALSE) << event;
  }
  EXPECT_FALSE(events.stop_requested());
}

TEST(ConsoleEvents, AStopHoldsTheHandlerUntilTheRunHasGone) {
  for (DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event);
    std::optional<ConsoleEvents> events(std::in_place);
    ASSERT_TRUE(events->reached());
    std::atomic<int> answer{-1};
    std::thread handler([&] { answer = ConsoleEvents::deliver(event); });
    for (int i = 0; i < 60000 && !events->stop_requested(); ++i) Sleep(2);  // however long a busy machine takes
    EXPECT_TRUE(events->stop_requested());
    Sleep(50);
    EXPECT_EQ(answer.load(), -1);  // still held: Windows would end the program on its return
    events.reset();                // the run has ended
    handler.join();
    EXPECT_EQ(answer.load(), TRUE);
  }
}

TEST(ConsoleEvents, OneObjectIsReachedAndNoneOnceItHasGone) {
  {
    ConsoleEvents first;
    ConsoleEvents second;  // made meanwhile: hears nothing
    EXPECT_TRUE(first.reached());
    EXPECT_FALSE(second.reached());
    first.ignore_interrupts(true);
    EXPECT_EQ(ConsoleEvents::deliver(CTRL_C_EVENT), TRUE);
  }
  EXPECT_EQ(ConsoleEvents::deliver(CTRL_C_EVENT), FALSE);  // none: Windows's own answer
  EXPECT_EQ(ConsoleEvents::deliver(CTRL_CLOSE_EVENT), FALSE);
  ConsoleEvents again;  // a new run is reached, with nothing noted before it
  EXPECT_TRUE(again.reached());
  EXPECT_FALSE(again.stop_requested());
}

// Events delivered from other threads while runs' objects come and go: a handler never reaches
// an object that has gone (which would crash or be seen as a stop on the next one).
TEST(ConsoleEvents, EventsWhileObjectsComeAndGo) {
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done) ConsoleEvents::deliver(CTRL_BREAK_EVENT);
  });
  for (int i = 0; i < 2000; ++i) {
    ConsoleEvents events;
    events.ignore_interrupts(i % 2 == 0);
    EXPECT_FALSE(events.stop_requested());
  }
  done = true;
  sender.join();
}

}  // namespace
}  // namespace quarn::platform::win32
