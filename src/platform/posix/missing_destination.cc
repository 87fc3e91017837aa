// The default destination is found by libcups (print_queue.cc); this only names, where it found
// none, what stood in the way. The settings that name a default are read in libcups's own order
// and through its own parser of lpoptions files (cupsFileGetConf): LPDEST, then PRINTER unless it
// is "lp", then the Default line of the user's ~/.cups/lpoptions, then of the system's.
#include "platform/posix/missing_destination.h"

#include <cups/cups.h>
#include <cups/file.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace quarn::platform {

namespace {

struct NamedDefault {
  std::string destination;  // "queue" or "queue/instance"
  std::string named_by;     // the setting, as the sysop finds it
};

// The first Default line of an lpoptions file: the destination it names.
std::optional<std::string> lpoptions_default(const std::string& path) {
  cups_file_t* file = cupsFileOpen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  std::optional<std::string> found;
  char line[2048];
  char* value = nullptr;
  int number = 0;
  while (cupsFileGetConf(file, line, sizeof line, &value, &number) != nullptr) {
    if (strcasecmp(line, "default") == 0 && value != nullptr) {
      found = std::string(value, std::strcspn(value, " \t"));
      break;
    }
  }
  cupsFileClose(file);
  return found;
}

std::string home_directory() {
  if (const char* home = std::getenv("HOME")) return home;
  const struct passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::optional<NamedDefault> named_default() {
  if (const char* lpdest = std::getenv("LPDEST")) return NamedDefault{lpdest, "LPDEST"};
  if (const char* printer = std::getenv("PRINTER"); printer != nullptr && std::strcmp(printer, "lp") != 0) {
    return NamedDefault{printer, "PRINTER"};
  }
  if (std::string home = home_directory(); !home.empty()) {
    const std::string user = home + "/.cups/lpoptions";
    if (std::optional<std::string> name = lpoptions_default(user)) return NamedDefault{*name, user + " (lpoptions -d)"};
  }
  const char* root = std::getenv("CUPS_SERVERROOT");
  const std::string system = std::string(root != nullptr && *root != '\0' ? root : "/etc/cups") + "/lpoptions";
  if (std::optional<std::string> name = lpoptions_default(system)) return NamedDefault{*name, system};
  return std::nullopt;
}

// Where libcups looks for the print scheduler, and what sent it there: "/srv/q/cups.sock
// (CUPS_SERVER)", "/run/cups/cups.sock (the local socket)", "printhost:631".
std::string scheduler_place() {
  const std::string server = cupsServer() != nullptr ? cupsServer() : "";
  const bool socket = !server.empty() && server[0] == '/';
  std::string place = socket ? server : server + ":" + std::to_string(ippPort());
  if (const char* named = std::getenv("CUPS_SERVER"); named != nullptr && *named != '\0')
    return place + " (CUPS_SERVER)";
  if (socket) place += " (the local socket)";
  return place;
}

}  // namespace

MissingDestination missing_destination(const std::string& said) {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  const ipp_status_t status = cupsLastError();
  if (n <= 0) {
    cupsFreeDests(n, dests);
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
      return {true, "", "the print scheduler could not be reached at " + scheduler_place()};
    }
    return {true, "", "the print scheduler at " + scheduler_place() + " has no print queue"};
  }
  const std::optional<NamedDefault> named = named_default();
  // The queue the settings name, looked up among the scheduler's as libcups looks it up.
  const bool known = named && cupsGetDest(named->destination.substr(0, named->destination.find('/')).c_str(), nullptr,
                                          n, dests) != nullptr;
  cupsFreeDests(n, dests);
  if (!named) {
    return {false, "",
            "the print scheduler has print queues, but LPDEST, PRINTER and lpoptions -d name none, and it "
            "has no default of its own (lpadmin -d)"};
  }
  const std::string name = "the print queue " + (named->destination.empty() ? std::string("\"\"") : named->destination);
  if (!known) return {false, name, named->named_by + " names it, and the print scheduler has no such queue"};
  // The settings name a queue that it has, and libcups gave none all the same: its own words.
  return {false, name, said.empty() ? "the print scheduler refused it" : said};
}

}  // namespace quarn::platform
