// The run's files by their names, and the channel the run opens each of them on.
#pragma once

#include <string_view>

namespace quarn {

inline constexpr std::string_view kLogName = "process.log";
inline constexpr std::string_view kPendingReport = "quarnu.rep";

inline constexpr int kLogChannel = 1;
inline constexpr int kReportChannel = 2;
inline constexpr int kArchiveChannel = 3;

}  // namespace quarn
