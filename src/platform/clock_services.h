// One role of the services (services.h): the calendar.
#pragma once

namespace quarn::platform {

struct Date {
  int year = 1980;  // 1980 to 2099
  int month = 1;
  int day = 1;
};

// The calendar.
class ClockServices {
 public:
  virtual ~ClockServices() = default;

  // Today's date, local time. Never fails.
  virtual Date date() = 0;
};

}  // namespace quarn::platform
