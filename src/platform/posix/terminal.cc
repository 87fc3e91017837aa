#include "platform/posix/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// ncurses' low-level terminfo interface; its macros (lines, columns, ...) are not used here.
#include <curses.h>
#include <term.h>

#include "platform/posix/robust_calls.h"

namespace quarn::platform {

namespace {

// tputs hands its output to a plain function; the bytes are gathered here while one clear runs.
std::string* tputs_sink = nullptr;
int put_to_sink(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

int terminal_rows(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  int n = tigetnum(const_cast<char*>("lines"));
  return n > 0 ? n : 24;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = robust_write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void clear_text_window(int fd) {
  if (fd < 0 || !isatty(fd)) return;
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK) return;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const char* el = tigetstr(const_cast<char*>("el"));
  // tigetstr answers (char*)-1 for a name that is not a string capability.
  auto usable = [](const char* cap) {
    return cap != nullptr && cap != reinterpret_cast<char*>(-1);  // NOLINT(performance-no-int-to-ptr): terminfo's mark
  };
  if (usable(cup) && usable(el)) {
    int rows = terminal_rows(fd);
    std::string out;
    tputs_sink = &out;
    for (int row = 0; row < rows - 1; ++row) {
      tputs(tiparm(cup, row, 0), 1, put_to_sink);
      tputs(el, 1, put_to_sink);
    }
    tputs(tiparm(cup, 0, 0), 1, put_to_sink);
    tputs_sink = nullptr;
    write_all(fd, out);
  }
  del_curterm(cur_term);
  cur_term = nullptr;
}

int terminal_columns(int fd) {
  struct winsize ws {};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void wait_for_key(int fd, const std::function<bool()>& stop) {
  struct termios saved {};
  if (tcgetattr(fd, &saved) != 0) return;
  struct termios raw = saved;
  // Any key answers, Ctrl-C among them: no echo, no line editing, no signals from keys. A read
  // answers nothing after a tenth of a second without one, so that a stop asked for meanwhile
  // (a shutdown, a closed session) ends the wait as a key would.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 1;
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &raw) == 0) {
    unsigned char key = 0;
    while (robust_read(fd, &key, 1) == 0 && !(stop && stop())) {
    }
    tcsetattr(fd, TCSANOW, &saved);
  }
  tcflush(fd, TCIFLUSH);
}

}  // namespace quarn::platform
