#pragma once

#include <string>

#include "platform/clock_services.h"

namespace quarn {

// "MM-DD-YYYY".
std::string date_text(const platform::Date& date);

}  // namespace quarn
