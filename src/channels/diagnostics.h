// The program's own account on standard error, one line per message as Linux tools write them:
// the program's name, a colon, the message. A run that stopped and every fatal error report get
// one line each that says what failed (the error number and its text), what the run was doing,
// on which file or device (the host's own name for it) and why (the host's own words); any other
// part of the program that has something to tell the sysop gives it here as a notice. Nothing
// else writes to standard error, and a run that ends normally writes nothing there.
#pragma once

#include <string>
#include <string_view>

#include "channels/error.h"
#include "platform/console_services.h"
#include "platform/file_services.h"

namespace quarn {

inline constexpr std::string_view kProgramName = "quarn";

// What the run is doing, for the line of a failure met meanwhile: a phrase ("opening the
// archive"), the file it is done on as the run names it (a DOS name; empty where the failure
// names its own file or device), and the words that join the phrase to that file's host name
// (" on " for "printing the heading on /dev/lp0").
struct Activity {
  std::string_view doing;
  std::string_view file;
  std::string_view on = " ";
};

class Diagnostics {
 public:
  // files: the host's names for the files a failure concerns; console: the lines on standard
  // error.
  Diagnostics(platform::FileServices& files, platform::ConsoleServices& console) : files_(files), console_(console) {}

  // From now on, failures are told as met while doing this.
  void doing(const Activity& activity);

  // The line of a failure that stopped the run or ended it in the fatal error report:
  //   quarn: error 75 (Path/File access error) opening the archive /srv/bbs/NEWUSER.REP: Permission denied
  // A stop asked for from outside has a line of its own ("quarn: run stopped, as asked, while ...").
  void failure(const Error& error);
  // The line of a failure that ends the run in the fatal error report: none where it is the
  // failure said last, met again (the log that could not be opened cannot record the stop
  // either), so that one cause is said once.
  void fatal_failure(const Error& error);
  // The same line's words, after "quarn: ", for the activity told last; written nowhere.
  std::string describe(const Error& error);
  // Any other message, as it stands after "quarn: ".
  void notice(std::string_view text);

 private:
  // The host's name for the file a failure concerns: the host's own path where it gave one,
  // else that of the file the failure names, else that of the activity's file.
  std::string where(const Error& error);
  std::string host_name(std::string_view dos_name);
  void line(const std::string& text);

  platform::FileServices& files_;
  platform::ConsoleServices& console_;
  std::string doing_;
  std::string file_;
  std::string on_ = " ";
  std::string last_cause_;  // the number, the file and the reason of the failure said last
};

}  // namespace quarn
