// Reading kxbert's "label:  value" output in tests.
#pragma once

#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace kxtest {

// The value of every "label:  value" line, by label.
inline std::map<std::string, std::string> fieldsOf(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto valueStart = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = valueStart == std::string::npos ? "" : line.substr(valueStart);
  }
  return fields;
}

// The number a value starts with ("161.1328125 MHz" gives 161.1328125), read
// back to the same double the tool printed; NaN when it starts with none.
inline double leadingNumber(const std::string& value) {
  std::istringstream in(value);
  double number = 0;
  if (!(in >> number)) return std::numeric_limits<double>::quiet_NaN();
  return number;
}

}  // namespace kxtest
