// Whether a descriptor is the system journal's stream. systemd hands a service whose standard
// output or error goes to the journal a stream connected to it and names that stream in
// JOURNAL_STREAM as its device and inode, in decimal, "device:inode" (systemd.exec(5)). The
// journal keeps a line that holds a CR as binary data, which `journalctl` does not show as text,
// so lines written to it end in LF alone.
#pragma once

#include <string>
#include <string_view>

namespace quarn::platform {

// What JOURNAL_STREAM names in this process's environment; empty where it is not set.
std::string journal_stream_named();

// Whether fd is the stream that `named` names: the same device and inode. A descriptor that was
// redirected elsewhere (a file, a pipe) is not, whatever the variable says; nor is any
// descriptor where `named` is empty or not of that form. Never fails.
bool is_journal_stream(int fd, std::string_view named);

}  // namespace quarn::platform
