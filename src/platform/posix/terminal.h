// The controlling terminal: clearing the text window and waiting for a key.
#pragma once

#include <functional>

namespace quarn::platform {

// Blanks lines 1 to rows-1 of the terminal on fd and homes the cursor, with the terminal's own
// capabilities from terminfo. A terminal without them (or TERM unknown) is left as it is.
void clear_text_window(int fd);

// Columns of the terminal on fd; 80 when it cannot tell.
int terminal_columns(int fd);

// Empties what was typed, reads one key without echo and without waiting for Enter, empties
// the input again; stop, asked while no key has come, ends the wait as well. The terminal's
// settings are given back however the read ends.
void wait_for_key(int fd, const std::function<bool()>& stop = {});

}  // namespace quarn::platform
