// The names of the run's working files, beside the file each belongs to: the pending report's
// name, or the archive's, in lower case, and a suffix. Two dots make no 8.3 name, so that no
// command tail can name a working file and DOS tools do not list one as the board's.
#pragma once

namespace quarn::platform {

// The pending report while a run has it, and where one that a run could not finish waits.
inline constexpr const char* kTakenSuffix = ".taken";
// The archive's journal: how to put the archive back as a run found it.
inline constexpr const char* kJournalSuffix = ".journal";
// The lock beside the pending report (the board's) and beside the archive.
inline constexpr const char* kLockSuffix = ".lock";

// Why a file found under a working file's name is not used: the refusal's reason.
inline constexpr const char* kNotOwnWorkingFile = "not QUARN's own working file";

}  // namespace quarn::platform
