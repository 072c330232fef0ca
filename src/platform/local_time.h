// The calendar time of this machine's time zone.
#pragma once

#include <ctime>

namespace kxbert::platform {

// False when the time cannot be broken down (out of the calendar's range).
bool localTime(std::time_t time, std::tm& out);

}  // namespace kxbert::platform
