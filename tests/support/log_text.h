// The processing log's entries as literal bytes, for the date 12-23-2026, and the banner. The
// board's own data in them comes from run/sysop_contact.h, so a sysop who changes it there keeps
// the tests passing.
#pragma once

#include <string>

#include "run/sysop_contact.h"

namespace quarn::testing::log_text {

// The screen's one line, as standard output carries it.
inline const std::string kBanner = "Running QUARN.EXE Version 1.0 " + std::string(contact::kMakersNotice) + "\r\n";

inline const std::string kLogStart = "\r\nBegan new VIVUVE log 12-23-2026.\r\n================================\r\n";
inline const std::string kRun =
    "\r\nNew User Registrants for 12-23-2026 were processed.\r\n"
    "===================================================\r\n";
inline const std::string kNothing = "\r\nNo entries to process 12-23-2026.\r\n=================================\r\n";
inline const std::string kBadOutput =
    kRun + "Bad Output File <Aborted Process> 12-23-2026.\r\n=============================================\r\n";
inline const std::string kPrinterProblems =
    "Printer Problems <Aborted Process> 12-23-2026.\r\n==============================================\r\n";

// The stop entry: directly below the run entry when that came first, else after an empty line.
inline const std::string kStopped =
    "Run Stopped <Aborted Process> 12-23-2026.\r\n=========================================\r\n";

inline std::string unexpected(int number) {
  return "\r\nError  " + std::to_string(number) +
         "  occurred <Aborted Process>.\r\n"
         "\r\n"
         "You are receiving a numerical number as an error code because\r\n"
         "the error encountered was not something the programmer antic-\r\n"
         "ipated.  Please note the number and leave E-Mail to " +
         std::string(contact::kName) + "\r\n" + std::string(contact::kBoardLine) +
         "\r\n"
         "\r\n"
         "You may also contact him via U.S. Mail at " +
         std::string(contact::kStreet) + "\r\n" + std::string(contact::kCity) +
         "\r\n"
         "\r\n"
         "If this problem has already been rectified in a higher version\r\n"
         "number, the newer version will be posted on said BBS.  You are\r\n"
         "free to download it without compensating the author.\r\n";
}

inline const std::string kHeading = "\r\nNew Registrants for 12-23-2026\r\n==============================\r\n";

}  // namespace quarn::testing::log_text

namespace quarn::testing::log_text {

// The same texts for another date.
inline std::string dated(std::string text, const std::string& date) {
  for (auto at = text.find("12-23-2026"); at != std::string::npos; at = text.find("12-23-2026", at + 10)) {
    text.replace(at, 10, date);
  }
  return text;
}

}  // namespace quarn::testing::log_text
