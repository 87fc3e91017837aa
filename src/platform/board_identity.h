// Whose run it is. A run started as root on a board directory that another account owns takes
// that account's identity (user, group, supplementary groups, and its home for the printer
// settings) before it touches anything, so that it can do nothing the board's own account could
// not; the files it makes are then that account's too. A board directory that root owns but that
// other accounts may write is refused: a run as root would act on what they leave there.
#pragma once

#include <stdexcept>
#include <string>

namespace quarn::platform {

// Why a run cannot be made on the board: the whole message for the operator.
class BoardRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// directory: the board's host path ("" for the working directory). Changes nothing unless the
// process runs as root. BoardRefused when the directory cannot be looked at, is root's and
// writable by others, or its owner's identity cannot be taken.
void take_board_identity(const std::string& directory = "");

}  // namespace quarn::platform
