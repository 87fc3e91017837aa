// The run's steps, as a failure met at each is told on standard error: one list for the run and
// for --check, which tells what a run would meet in the same words.
#pragma once

#include "channels/diagnostics.h"
#include "run/run_files.h"

namespace quarn::steps {

inline constexpr Activity kWaitingForBoard{.doing = "waiting for the board"};
inline constexpr Activity kOpeningLog{.doing = "opening the log", .file = kLogName};
inline constexpr Activity kRecovering{.doing = "putting right what a run that was killed left"};
inline constexpr Activity kOpeningReport{.doing = "opening the pending report", .file = kPendingReport};
inline constexpr Activity kOpeningArchive{.doing = "opening the archive"};
inline constexpr Activity kTakingReport{.doing = "taking the pending report", .file = kPendingReport};
inline constexpr Activity kMakingJournal{.doing = "making the archive's journal"};
inline constexpr Activity kWritingRunEntry{.doing = "writing the run's entry in the log", .file = kLogName};
inline constexpr Activity kPrintingHeading{.doing = "printing the heading", .on = " on "};
inline constexpr Activity kMovingLines{.doing = "moving the lines", .on = " at "};
inline constexpr Activity kLookingPastTheMark{.doing = "looking past the pending report's end-of-file mark",
                                              .file = kPendingReport};
inline constexpr Activity kReadingToEnd{.doing = "reading the pending report to its end", .file = kPendingReport};
inline constexpr Activity kClosing{.doing = "closing"};
inline constexpr Activity kFinishingListing{.doing = "handing the listing over whole", .on = " to "};
inline constexpr Activity kDeletingReport{.doing = "deleting the pending report", .file = kPendingReport};

}  // namespace quarn::steps
