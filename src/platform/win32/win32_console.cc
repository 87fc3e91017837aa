// The console and screen over Win32: the bytes to the console and the screen, the screen's
// clearing and width, the key wait, the control events (the stop, Ctrl-C and Ctrl-Break) and
// the date.
#include <windows.h>

#include <string>

#include "platform/dos_text.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

// Once true it stays true: the control handler, on its own thread, only ever sets the flag.
bool Win32Services::stop_requested() { return events_.stop_requested(); }

Date Win32Services::date() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay};
}

void Win32Services::console_out(std::uint8_t byte) {
  DWORD done = 0;
  WriteFile(standard(STD_OUTPUT_HANDLE), &byte, 1, &done, nullptr);
}

void Win32Services::error_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  DWORD done = 0;
  WriteFile(standard(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
}

void Win32Services::clear_screen() {
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!is_console(out) || !GetConsoleScreenBufferInfo(out, &info)) return;
  // Every line of the window but the last is blanked; the cursor goes to the window's top.
  SHORT top = info.srWindow.Top;
  // Bottom is inclusive, so the difference leaves the last line out: a window from 0 to 24 gives
  // 24 rows.
  SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - top);
  // The fill runs on from line to line across the whole buffer, so its width counts, not the
  // window's: 24 rows of 120 cells are 2880.
  DWORD cells = static_cast<DWORD>(rows) * static_cast<DWORD>(info.dwSize.X);
  DWORD done = 0;
  COORD origin{0, top};
  FillConsoleOutputCharacterW(out, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, origin, &done);
  SetConsoleCursorPosition(out, origin);
}

void Win32Services::screen_out(std::uint8_t byte) {
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  bool console = is_console(out);
  // A CR alone makes a full line end. LF goes to a console as it is, but becomes CR LF in a file
  // or pipe.
  bool line_end = byte == kCR || (!console && byte == kLF);
  DWORD done = 0;
  if (line_end)
    WriteFile(out, kCRLF, 2, &done, nullptr);
  else
    WriteFile(out, &byte, 1, &done, nullptr);
}

int Win32Services::screen_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  if (!is_console(out) || !GetConsoleScreenBufferInfo(out, &info)) return 80;
  // Both edges are inclusive: 0 to 79 is 80 columns.
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

void Win32Services::ignore_interrupts() { events_.ignore_interrupts(true); }

// The flag does not nest: one call undoes any number of ignore_interrupts calls.
void Win32Services::restore_interrupts() { events_.ignore_interrupts(false); }

void Win32Services::wait_key() {
  HANDLE in = standard(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, so redirected input ends the wait at once.
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  Sleep(150);
  // Whatever was typed before this point, the pause included, does not answer the wait.
  FlushConsoleInputBuffer(in);
  // Leaves out line input, echo and processed input, so Ctrl-C arrives as a key, and quick edit,
  // so a mouse click selects no text.
  SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got)) break;
    // Key releases, mouse and window events are passed over; the release of an earlier key would
    // otherwise end the wait.
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, mode);
}

}  // namespace quarn::platform::win32
