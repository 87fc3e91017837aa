/*
 * Prints the dated heading that goes above the moved lines.
 */
#include "run/listing.h"

#include <string>

#include "run/date_text.h"

namespace quarn {

void Listing::print_heading() {
  channels_.print_line("");
  std::string heading = "New Registrants for " + date_text(clock_.date());
  channels_.print_line(heading);
  // Twenty characters before the date and ten for it make the 30.
  channels_.print_line(std::string(heading.size(), '='));
}

}  // namespace quarn
