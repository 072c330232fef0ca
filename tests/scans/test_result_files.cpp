// The names and rows of the scans' result files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scans/result_files.h"
#include "temp_directory.h"

namespace {

using namespace std::chrono;
namespace scans = kxbert::scans;

// Sets the local time zone for one test and puts the previous one back.
class TimeZone {
 public:
  // Saves TZ, sets the new zone and calls tzset, so local-time conversions use it. previous_ stays
  // empty when TZ was unset.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the saved zone, or removes TZ if there was none, then calls tzset again so later
  // conversions see the change.
  ~TimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Builds a UTC time point on one fixed day from a time of day.
system_clock::time_point utc(int hour, int minute, int second, int millisecond) {
  return sys_days{year{2026} / March / 2} + hours{hour} + minutes{minute} + seconds{second} +
         milliseconds{millisecond};
}

TEST(ResultFileTimeStamp, IsLocalTimeThenTheMillisecondsWithoutLeadingZeros) {
  struct Case {
    const char* zone;
    system_clock::time_point when;
    const char* stamp;
  };
  // Milliseconds are not zero-padded: 7 gives "-7" and 0 gives "-0". In the POSIX zone "EET-2" the
  // clock is two hours ahead, so 23:03 UTC is stamped 01:03 on the following day.
  const Case cases[] = {
      {"UTC0", utc(14, 3, 7, 45), "Date-2026-03-02-Time-14-03-07-45"},
      {"UTC0", utc(14, 3, 7, 7), "Date-2026-03-02-Time-14-03-07-7"},
      {"UTC0", utc(14, 3, 7, 0), "Date-2026-03-02-Time-14-03-07-0"},
      {"UTC0", utc(23, 59, 59, 999), "Date-2026-03-02-Time-23-59-59-999"},
      // Two hours east of UTC: the local clock is ahead, past midnight here.
      {"EET-2", utc(23, 3, 7, 45), "Date-2026-03-03-Time-01-03-07-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    TimeZone zone(c.zone);
    EXPECT_EQ(scans::ResultFileTimeStamp(c.when), c.stamp);
  }
}

TEST(ResultFileName, IsTheDirectoryPrefixChannelAndStamp) {
  // The name joins the prefix, the file kind, "_", the channel, "_", the stamp and ".csv". The
  // prefix need not be a directory, as "run7_" shows.
  EXPECT_EQ(scans::resultFileName("/data/scans/", scans::kBathtubFilePrefix, 2, "Date-2026-03-02-Time-14-03-07-45"),
            "/data/scans/BathTub_2_Date-2026-03-02-Time-14-03-07-45.csv");
  EXPECT_EQ(scans::resultFileName("run7_", scans::kVerticalBathtubFilePrefix, 0, "S"), "run7_VerticalBathTub_0_S.csv");
}

std::string contentsOf(const std::string& path) {
  // Reads in binary, so the "\n" line ends are compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ResultFileRows, AreAxisCommaValueInSixDecimalsOneALine) {
  kxtest::TempDirectory directory;
  const std::string path = directory.prefix() + "points.csv";
  // At six decimals 1.5e-9 rounds to 0.000000 and 0.0000126 rounds to 0.000013.
  const std::vector<double> axis{0.0, 0.75, 95.25, 1234.5};
  const std::vector<double> ber{0.5, 1.5e-9, 0.0000126, 1.0};
  ASSERT_TRUE(scans::writePointFile(path, axis, ber));
  EXPECT_EQ(contentsOf(path),
            "0.000000,0.500000\n"
            "0.750000,0.000000\n"
            "95.250000,0.000013\n"
            "1234.500000,1.000000\n");
}

TEST(ResultFileRows, AFileThatCannotBeCreatedIsReported) {
  kxtest::TempDirectory directory;
  // Returns false when the parent directory does not exist.
  EXPECT_FALSE(scans::writePointFile(directory.prefix() + "missing/points.csv", std::vector<double>{1.0},
                                     std::vector<double>{0.5}));
}

}  // namespace
