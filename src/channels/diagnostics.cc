#include "channels/diagnostics.h"

#include "channels/canonical_name.h"
#include "channels/catalogue.h"

namespace quarn {

void Diagnostics::doing(const Activity& activity) {
  doing_ = activity.doing;
  file_ = activity.file;
  on_ = activity.on;
}

namespace {

// What a failure is, whatever the run was doing when it met it.
std::string cause_of(const Error& error, const std::string& where) {
  if (error.is_stop()) return "stop";
  return std::to_string(error.number()) + "\n" + where + "\n" + error.account().reason;
}

}  // namespace

void Diagnostics::failure(const Error& error) {
  last_cause_ = cause_of(error, where(error));
  line(describe(error));
}

void Diagnostics::fatal_failure(const Error& error) {
  if (cause_of(error, where(error)) == last_cause_) return;
  failure(error);
}

std::string Diagnostics::describe(const Error& error) {
  if (error.is_stop()) return "run stopped, as asked, while " + (doing_.empty() ? std::string("starting") : doing_);
  std::string text = "error " + std::to_string(error.number()) + " (" + message_text(error.number()) + ")";
  if (!doing_.empty()) text += " " + doing_;
  std::string path = where(error);
  if (!path.empty()) text += (doing_.empty() ? std::string(" on ") : on_) + path;
  const platform::HostAccount& account = error.account();
  if (!account.reason.empty()) text += ": " + account.reason;
  return text;
}

void Diagnostics::notice(std::string_view text) { line(std::string(text)); }

std::string Diagnostics::where(const Error& error) {
  if (!error.account().path.empty()) return error.account().path;
  // This name is already canonical; the activity's is as the run gave it and must be made
  // canonical first, which can throw.
  if (!error.file().empty()) return files_.host_name(error.file());
  if (!file_.empty()) return host_name(file_);
  return {};
}

std::string Diagnostics::host_name(std::string_view dos_name) {
  try {
    return files_.host_name(canonical_name(files_, dos_name).name);
  } catch (...) {
    return "\"" + std::string(dos_name) + "\"";  // no canonical name: the name as the run has it
  }
}

void Diagnostics::line(const std::string& text) { console_.error_line(std::string(kProgramName) + ": " + text); }

}  // namespace quarn
