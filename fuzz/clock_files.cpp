// Clock-configuration files in every loader's format: a fixed count of pair
// lines with or without a header (45, 378 or a count from the input), and a
// header line with pairs up to the first line without a second field.
#include <cstdlib>
#include <string>

#include "clock/clock_file.h"
#include "support/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using kxbert::clockfile::Header;
  const std::string path = kxfuzz::inputFile(data + 1, size - 1, ".txt");
  const unsigned format = data[0] % 6;
  std::optional<kxbert::clockfile::ClockFile> file;
  switch (format) {
    case 0:
      file = kxbert::clockfile::readToEnd(path);
      break;
    case 1:
      file = kxbert::clockfile::readFixedCount(path, Header::none, kxbert::clockfile::kSi5326Pairs);
      break;
    case 2:
      file = kxbert::clockfile::readFixedCount(path, Header::present, kxbert::clockfile::kSi5346PlanPairs);
      break;
    case 3:
      file = kxbert::clockfile::readFixedCount(path, Header::none, kxbert::clockfile::kSi5346PlanPairs);
      break;
    default:
      file = kxbert::clockfile::readFixedCount(path, format == 4 ? Header::present : Header::none, data[0] / 6);
      break;
  }
  // A file read whole has the pairs its format promises.
  if (file && format >= 1 && format <= 3) {
    const std::size_t expected = format == 1 ? kxbert::clockfile::kSi5326Pairs : kxbert::clockfile::kSi5346PlanPairs;
    if (file->pairs.size() != expected) std::abort();
  }
  const std::string line(reinterpret_cast<const char*>(data), size);
  kxbert::clockfile::parsePairLine(line, true);
  kxbert::clockfile::parsePairLine(line, false);
  return 0;
}
