// The program's exit statuses, which tell cron and systemd whether a run did its job.
#pragma once

namespace quarn::exit_status {

inline constexpr int kDone = 0;        // the run ended normally (nothing to process among them)
inline constexpr int kStopped = 1;     // a run that would not, or could not, do its job
inline constexpr int kUsageError = 2;  // an argument that is none of the options
inline constexpr int kFatal = 255;     // a failure that the log could not take: the fatal error report

}  // namespace quarn::exit_status
