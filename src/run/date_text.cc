/*
 * Turns a date into fixed-width, zero-padded text.
 */
#include "run/date_text.h"

#include <cstdio>

namespace quarn {

std::string date_text(const platform::Date& date) {
  char text[16];
  // The remainders bound the widths for the buffer; month 3, day 7, year 1994 gives "03-07-1994".
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100, date.year % 10000);
  return text;
}

}  // namespace quarn
