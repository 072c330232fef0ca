// Templates as data: the built-in ones at their breakpoints and slopes, and
// a user's CSV with what it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "templates.h"
#include "temp_directory.h"

namespace {

using kxbert::jtol::JtolTemplate;
using kxbert::jtol::loadTemplate;
using kxbert::jtol::parseTemplateCsv;

// On a failed load this records the error and returns an empty template, so the remaining checks
// still run instead of the test aborting.
JtolTemplate builtIn(const std::string& name, double baudGbps) {
  std::string error;
  const auto loaded = loadTemplate(name, baudGbps, &error);
  if (!loaded) ADD_FAILURE() << error;
  return loaded.value_or(JtolTemplate{});
}

TEST(Templates, TheBuiltInOnesAtTheirBreakpointsAndBetween) {
  const double fb = 25.78125e9;
  const JtolTemplate cei = builtIn("cei", 25.78125);
  const JtolTemplate sas = builtIn("sas", 6);
  const JtolTemplate oc48 = builtIn("oc48", 2.48832);
  // cei holds 5 UI up to fb/664000, then falls 20 dB a decade to 0.05 UI at fb/6640 and stays flat
  // above. For oc48, 1897.367 Hz and 316227.8 Hz are the geometric means of a slope's two ends
  // (600 and 6000, 1e5 and 1e6), so the amplitude there is the geometric mean of theirs, e.g.
  // sqrt(15 x 1.5) = 4.743416.
  const struct {
    const JtolTemplate& t;
    double frequencyHz;
    double amplitudeUi;
  } cases[] = {
      {cei, fb / 664000, 5},      {cei, fb / 6640, 0.05},  {cei, fb / 66400, 0.5},  // 20 dB a decade
      {cei, fb / 6640000, 5},     {cei, fb / 66, 0.05},                             // flat beyond
      {sas, 6e9 / 25000, 1.5},    {sas, 6e9 / 1667, 0.1},  {sas, 6e9 / 250000, 1.5},
      {oc48, 10, 15},             {oc48, 300, 15},         {oc48, 600, 15},        {oc48, 6000, 1.5},
      {oc48, 1897.367, 4.743416}, {oc48, 50000, 1.5},      {oc48, 316227.8, 0.474342}, {oc48, 1e6, 0.15},
      {oc48, 1e8, 0.15},
  };
  for (const auto& c : cases) {
    // The tolerance is relative: 1e-5 of the expected amplitude.
    EXPECT_NEAR(c.t.amplitudeUiAt(c.frequencyHz), c.amplitudeUi, 1e-5 * c.amplitudeUi)
        << c.t.name << " at " << c.frequencyHz << " Hz";
  }
  // Every slope of sas falls 20 dB a decade: the amplitude times the frequency is constant.
  for (const double f : {5e5, 1e6, 2e6, 3e6}) {
    // For sas, 1.5 UI at 6e9 / 25000 gives a constant product of 360,000 UI Hz.
    EXPECT_NEAR(sas.amplitudeUiAt(f) * f, 1.5 * 6e9 / 25000, 1e-3 * 1.5 * 6e9 / 25000) << f;
  }
}

TEST(Templates, AnUnknownNameThatIsNoFileIsRefusedWithTheBuiltInNames) {
  std::string error;
  EXPECT_FALSE(loadTemplate("pcie", 10, &error).has_value());
  // The refusal lists the built-in names in this order.
  EXPECT_NE(error.find("cei, sas, oc48"), std::string::npos) << error;
}

TEST(Templates, AUsersCsvWithHeaderAndComments) {
  kxtest::TempDirectory folder;
  const auto path = (folder.path() / "mine.csv").string();
  // A header, a comment line, a space after a comma, a blank line and a CRLF ending must all be
  // accepted, which leaves three points.
  std::ofstream(path) << "frequency_hz,amplitude_ui\n# a comment\n1e5, 2\n\n1e6,0.2\r\n1e7,0.2\n";
  std::string error;
  const auto loaded = loadTemplate(path, 10, &error);
  ASSERT_TRUE(loaded.has_value()) << error;
  ASSERT_EQ(loaded->points.size(), 3u);
  EXPECT_EQ(loaded->name, path);
  // Between points the amplitude is interpolated on log-log axes. At the geometric mean of 1e5 and
  // 1e6 it is the geometric mean of 2 and 0.2, sqrt(0.4), about 0.632.
  EXPECT_NEAR(loaded->amplitudeUiAt(std::sqrt(1e5 * 1e6)), std::sqrt(2 * 0.2), 1e-9);
}

TEST(Templates, ACsvThatIsNotATemplateIsRefusedWithItsLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"1e6,0.2\n1e5,2\n", "line 2: frequencies must rise"},
      {"1e6,0.2\n1e6,2\n", "line 2: frequencies must rise"},
      {"1e6,-0.2\n", "line 1: frequency and amplitude must be numbers above 0"},
      {"0,0.2\n", "line 1: frequency and amplitude must be numbers above 0"},
      {"1e6,0.2\nfast,slow\n", "line 2: expected"},
      {"1e6;0.2\n", "line 1: expected"},
      {"1e6,0.2,3\n", "line 1: expected"},
      {"1e6,nan\n", "line 1: expected"},
      {"# nothing\n", "no points"},
  };
  // Each error names its line, counted from 1. An equal frequency is refused like a falling one,
  // and extra fields, another separator and nan all count as malformed.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseTemplateCsv(c.text, "t", &error).has_value()) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
