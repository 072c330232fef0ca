/*
 * Writes the scans' CSV result files and builds their names and time stamps. The two public
 * writers pass a row formatter to writeRows, which opens the file, formats each row into one fixed
 * line buffer and stops at the first row that fails to format or write. The open file is held by a
 * unique_ptr so every early return closes it.
 */
#include "scans/result_files.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/local_time.h"

namespace kxbert::scans {
namespace {

// Runs only on the early-return paths; on success writeRows releases the file and closes it
// itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Fixed notation with six decimals; to_chars ignores the C locale, so a host
// that set a decimal comma still gets a readable CSV.
std::size_t appendFixed(char* out, std::size_t capacity, double value) {
  auto [end, error] = std::to_chars(out, out + capacity, value, std::chars_format::fixed, 6);
  // A value too long for the room left yields 0, which writeRows takes as a failed row.
  if (error != std::errc{}) return 0;
  return static_cast<std::size_t>(end - out);
}

// Writes every row; fclose's result counts, as the data may sit in its buffer.
template <typename RowWriter>
bool writeRows(const std::string& path, std::size_t rows, RowWriter&& writeRow) {
  std::FILE* raw = std::fopen(path.c_str(), "w");
  if (raw == nullptr) return false;
  File file(raw);
  // Room for two numbers of up to 308 integer digits, a comma and a line break.
  char line[660];
  for (std::size_t i = 0; i < rows; ++i) {
    std::size_t length = writeRow(i, line, sizeof line);
    if (length == 0 || std::fwrite(line, 1, length, file.get()) != length) return false;
  }
  // Released first so the deleter does not close the file a second time.
  return std::fclose(file.release()) == 0;
}

}  // namespace

std::string ResultFileTimeStamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // Without a local time the name still gets a stamp of the usual shape.
  if (!platform::localTime(seconds, local)) return "Date-0000-00-00-Time-00-00-00-0";
  char text[64];
  std::strftime(text, sizeof text, "Date-%Y-%m-%d-Time-%H-%M-%S", &local);
  const auto sinceEpoch = now.time_since_epoch();
  // The part of a second left after flooring: 7.045 s since the epoch gives 45.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch));
  return std::string(text) + "-" + std::to_string(milliseconds.count());
}

std::string resultFileName(const std::string& directory, const char* prefix, std::uint32_t channel,
                           const std::string& timeStamp) {
  // For example "out/", "BathTub_" and channel 2 give "out/BathTub_2_<stamp>.csv".
  return directory + prefix + std::to_string(channel) + "_" + timeStamp + ".csv";
}

bool writePointFile(const std::string& path, std::span<const double> axis, std::span<const double> values) {
  // Rows stop at the shorter span, so neither is read past its end.
  const std::size_t rows = std::min(axis.size(), values.size());
  return writeRows(path, rows, [&](std::size_t i, char* line, std::size_t capacity) -> std::size_t {
    std::size_t length = appendFixed(line, capacity, axis[i]);
    if (length == 0) return 0;
    line[length++] = ',';
    // One byte is held back so the line break still fits.
    std::size_t second = appendFixed(line + length, capacity - length - 1, values[i]);
    if (second == 0) return 0;
    length += second;
    line[length++] = '\n';
    return length;
  });
}

bool writeValueFile(const std::string& path, std::span<const double> values) {
  return writeRows(path, values.size(), [&](std::size_t i, char* line, std::size_t capacity) -> std::size_t {
    // One byte is held back for the line break.
    std::size_t length = appendFixed(line, capacity - 1, values[i]);
    if (length == 0) return 0;
    line[length++] = '\n';
    return length;
  });
}

}  // namespace kxbert::scans
