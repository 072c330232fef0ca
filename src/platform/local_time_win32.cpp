/*
 * Converts through localtime_s, whose zero return means the conversion succeeded.
 */
#include "platform/local_time.h"

namespace kxbert::platform {

bool localTime(std::time_t time, std::tm& out) { return localtime_s(&out, &time) == 0; }

}  // namespace kxbert::platform
