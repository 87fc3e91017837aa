// Whose run it is. A run started as root on a board directory that another account owns takes
// that account's identity (user, group, supplementary groups, and its home for the printer
// settings) before it touches anything, so that it can do nothing the board's own account could
// not; the files it makes are then that account's too. A board directory that root owns but that
// other accounts may write (by its mode or its ACL) is refused: a run as root would act on what
// they leave there; and so is one below a directory that another account may write, who could
// put another directory in its place. Everything is decided on the board's handle, the one the
// run then works through, never on its name.
#pragma once

#include <stdexcept>
#include <string>

namespace quarn::platform {

// Why a run cannot be made on the board: the whole message for the operator.
class BoardRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// board: a handle on the board directory (the working directory), taken once at the run's start;
// where: its host path, for the message. Changes nothing unless the process runs as root.
// BoardRefused when the directory cannot be looked at, is root's and writable by others or lies
// below a directory that others may write, or its owner's identity cannot be taken (an owner
// that has no account here among them).
void take_board_identity(int board, const std::string& where);

// The board's handle, as a run takes it at its start: the working directory, opened once; -1
// where it cannot be opened at all.
int open_working_directory();

}  // namespace quarn::platform
