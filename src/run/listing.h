// The printed listing: a dated heading, then every line moved.
#pragma once

#include <string_view>

#include "channels/channels.h"
#include "platform/clock_services.h"

namespace quarn {

class Listing {
 public:
  Listing(Channels& channels, platform::ClockServices& clock) : channels_(channels), clock_(clock) {}

  // An empty line, "New Registrants for " and the date, a rule of 30 "=".
  void print_heading();
  void print_line(std::string_view line, Channels::Where where = Channels::Where::current()) {
    channels_.print_line(line, where);
  }

 private:
  Channels& channels_;
  platform::ClockServices& clock_;
};

}  // namespace quarn
