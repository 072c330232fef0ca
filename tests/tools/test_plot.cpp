// Plot scripts as text, and gnuplot drawing them: names that would be code
// anywhere else stay names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gnuplot_present.h"
#include "plot.h"
#include "temp_directory.h"

namespace {

using kxbert::tools::BathtubPlotData;
using kxbert::tools::EyePlotData;
using kxbert::tools::gnuplotString;
using kxbert::tools::HistogramPlotData;
using kxbert::tools::PlotFormat;
using kxbert::tools::PlotFrame;
using kxbert::tools::PlotWorkspace;

// Plain substring search used by every script check below; an empty part always matches.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of the extension table: a path and what plotFormatOf should return for it, with nullopt
// meaning the name gives no format.
struct FormatCase {
  const char* path;
  std::optional<PlotFormat> format;
};

// Prints only the quoted path, so each case gets a readable label in gtest's failure output.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class PlotFormatOfName : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PlotFormatOfName, ExtensionDecides) {
  // Only the final extension of the last path component decides, in any letter case.
  // "dir.png/eye.Svg" is Svg, "eye.png.txt" ends in .txt and gets no format, and ".png/eye" has no
  // extension in its last component.
  EXPECT_EQ(kxbert::tools::plotFormatOf(GetParam().path), GetParam().format);
}

// "png" with no dot and the empty path must also come back nullopt, so plotFormatOf has to handle
// names with no extension and empty names.
INSTANTIATE_TEST_SUITE_P(Names, PlotFormatOfName,
                         ::testing::Values(FormatCase{"bathtub.png", PlotFormat::Png},
                                           FormatCase{"out/EYE.PNG", PlotFormat::Png},
                                           FormatCase{"eye.svg", PlotFormat::Svg},
                                           FormatCase{"dir.png/eye.Svg", PlotFormat::Svg},
                                           FormatCase{"eye.pdf", std::nullopt},
                                           FormatCase{"eye.png.txt", std::nullopt},
                                           FormatCase{"png", std::nullopt},
                                           FormatCase{".png/eye", std::nullopt},
                                           FormatCase{"", std::nullopt}));

TEST(GnuplotString, QuotesDoubledEverythingElseLiteralControlCharactersRefused) {
  // Each quote inside is doubled and the whole is wrapped in single quotes, so "it's.png" becomes
  // 'it''s.png'.
  EXPECT_EQ(gnuplotString("it's.png"), "'it''s.png'");
  // Two quotes in give six out: two doubled pairs inside, plus the outer pair.
  EXPECT_EQ(gnuplotString("''"), "''''''");
  // Inside single quotes gnuplot expands no backquote, macro or escape.
  EXPECT_EQ(gnuplotString("a`ls`@m\\n\"$(x)"), "'a`ls`@m\\n\"$(x)'");
  // An empty name still becomes a two-quote literal, so a script line built from it stays well
  // formed.
  EXPECT_EQ(gnuplotString(""), "''");
  // A line break cannot be quoted, so it is refused with nullopt. ANameWithALineBreakGivesNoScript
  // below shows the second command it could otherwise start.
  EXPECT_EQ(gnuplotString("a\nb"), std::nullopt);
  EXPECT_EQ(gnuplotString("a\rb"), std::nullopt);
  // The length of 3 keeps the embedded NUL in the string. Built from the literal alone, the string
  // would stop at the NUL and hold only "a".
  EXPECT_EQ(gnuplotString(std::string("a\0b", 3)), std::nullopt);
}

// With the swing known the histogram's levels are in mV (six units a
// swing); without it they stay in the board's units.
TEST(PlotScripts, TheHistogramsLevelAxisIsInMvWhenTheSwingIsKnown) {
  // The frame is the output path, then the format, then the title, in that order.
  const PlotFrame svg{"h.svg", PlotFormat::Svg, "histogram"};

  // The second field is the swing, here 50. The checks below turn the ±5 units of the unit-axis
  // script into ±250 mV, one unit per 50 mV, and make the box width 50/16 = 3.125 mV, one
  // sixteenth of a unit.
  const auto inMv = kxbert::tools::histogramPlotScript(svg, {"/t/counts.dat", 50.0});
  const auto inUnits = kxbert::tools::histogramPlotScript(svg, {"/t/counts.dat"});

  // Asserted first so that a missing script stops the test before the dereferences below.
  ASSERT_TRUE(inMv && inUnits);
  EXPECT_TRUE(contains(*inMv, "set xlabel 'level (mV)'")) << *inMv;
  EXPECT_TRUE(contains(*inMv, "set xrange [-250:250]")) << *inMv;
  EXPECT_TRUE(contains(*inMv, "set boxwidth 3.125")) << *inMv;
  EXPECT_TRUE(contains(*inUnits, "set xlabel 'level (histogram units, 1/16 a bin)'")) << *inUnits;
  EXPECT_TRUE(contains(*inUnits, "set xrange [-5:5]")) << *inUnits;
}

TEST(PlotScripts, TerminalFollowsTheFormatAndEveryNameIsQuoted) {
  // The output name holds a quote and the title holds a quote and a comma, so the checks can see
  // that both pass through gnuplotString.
  const PlotFrame png{"it's.png", PlotFormat::Png, "board 7279, channel 0's bathtub"};
  const PlotFrame svg{"eye.svg", PlotFormat::Svg, "eye"};

  const auto bathtub = kxbert::tools::bathtubPlotScript(png, {"/t/m'1.dat", "/t/left.dat", "/t/right.dat"});
  const auto eye = kxbert::tools::eyePlotScript(svg, {"/t/map.dat", "/t/contour.dat", "/t/mask.dat", 1e-6, -12});
  const auto histogram = kxbert::tools::histogramPlotScript(svg, {"/t/counts.dat"});

  ASSERT_TRUE(bathtub && eye && histogram);
  EXPECT_TRUE(contains(*bathtub, "set terminal pngcairo")) << *bathtub;
  EXPECT_FALSE(contains(*bathtub, "set terminal svg"));
  EXPECT_TRUE(contains(*bathtub, "set output 'it''s.png'\n")) << *bathtub;
  // noenhanced makes gnuplot print the title as plain text instead of reading characters such as ^
  // and _ as markup.
  EXPECT_TRUE(contains(*bathtub, "set title 'board 7279, channel 0''s bathtub' noenhanced")) << *bathtub;
  EXPECT_TRUE(contains(*bathtub, "'/t/m''1.dat' using 1:2")) << *bathtub;
  EXPECT_TRUE(contains(*bathtub, "set logscale y")) << *bathtub;
  EXPECT_TRUE(contains(*eye, "set terminal svg")) << *eye;
  // The contour level is expected written with six decimals, as "-6.000000".
  EXPECT_TRUE(contains(*eye, "set cntrparam levels discrete -6.000000")) << *eye;
  // gnuplot's "set table" sends plotted points to the named file as text, so the contour lines go
  // to the contour data file rather than into the picture.
  EXPECT_TRUE(contains(*eye, "set table '/t/contour.dat'")) << *eye;
  EXPECT_TRUE(contains(*eye, "'/t/mask.dat' using 1:2")) << *eye;
  EXPECT_TRUE(contains(*histogram, "'/t/counts.dat' using 1:2 with boxes")) << *histogram;
}

TEST(PlotScripts, ANameWithALineBreakGivesNoScript) {
  // The text after the line break would run as a command of its own, so the whole script is
  // refused.
  const PlotFrame frame{"a.png\nsystem 'touch x'", PlotFormat::Png, "t"};
  EXPECT_EQ(kxbert::tools::histogramPlotScript(frame, {"/t/c.dat"}), std::nullopt);
  const PlotFrame fine{"a.png", PlotFormat::Png, "t"};
  // Data file names are checked the same way: here the left-wall path holds the line break.
  EXPECT_EQ(kxbert::tools::bathtubPlotScript(fine, {"/t/m.dat", "/t/l\n.dat", ""}), std::nullopt);
  // Without a decomposition the walls are simply left out.
  const auto measuredOnly = kxbert::tools::bathtubPlotScript(fine, {"/t/m.dat", "", ""});
  ASSERT_TRUE(measuredOnly);
  // "dual-Dirac" appears only when the walls are plotted.
  EXPECT_FALSE(contains(*measuredOnly, "dual-Dirac"));
}

// create reports failure through the error string. Throwing it fails the calling test with that
// message, and moving the workspace out hands its folder's lifetime to the caller.
PlotWorkspace workspace() {
  std::string error;
  auto created = PlotWorkspace::create(&error);
  if (!created) throw std::runtime_error(error);
  return std::move(*created);
}

// 160 rows with x running from -5 to 4.9375 in steps of 1/16 (row 0 is -5, row 159 is 4.9375) and
// counts cycling from 0 to 39. These cover the [-5:5] unit range the histogram script sets.
std::vector<std::vector<double>> histogramRows() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 160; ++i) rows.push_back({i / 16.0 - 5.0, static_cast<double>(i % 40)});
  return rows;
}

// Read unquoted, this output name would close the quote and call system twice, once through
// system() and once through backquotes. Quoted, gnuplot simply writes a file under that literal
// name.
TEST(RenderPlot, ANameBuiltToBreakOutOfItsQuotesIsTheFileWritten) {
  if (!kxtest::gnuplotPresent()) GTEST_SKIP() << "gnuplot is not installed";
  kxtest::TempDirectory folder;
  // gnuplot runs in the test's folder, where the command would leave its mark.
  const std::filesystem::path injected = std::filesystem::current_path() / "INJECTED";
  const std::string output = (folder.path() / "h'; system('touch INJECTED'); x='`touch INJECTED`.png").string();
  const PlotWorkspace space = workspace();
  const auto counts = space.writeRows("counts.dat", histogramRows());
  ASSERT_TRUE(counts);

  const auto script = kxbert::tools::histogramPlotScript({output, PlotFormat::Png, "it's a title"}, {*counts});
  ASSERT_TRUE(script);
  // renderPlot returns nullopt on success and a message otherwise.
  const auto failure = kxbert::tools::renderPlot(space, *script, output);

  // gtest evaluates the streamed *failure only when the expectation fails, which is exactly when
  // failure holds a value.
  EXPECT_EQ(failure, std::nullopt) << *failure;
  ASSERT_TRUE(std::filesystem::exists(output));
  std::ifstream picture(output, std::ios::binary);
  // A PNG file starts with one non-letter byte followed by the letters PNG, so bytes 1 to 3 are
  // compared. The zeroed buffer keeps a short read from showing junk.
  char magic[4] = {};
  picture.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // No INJECTED file in the working directory means neither smuggled command ran.
  EXPECT_FALSE(std::filesystem::exists(injected));
}

TEST(RenderPlot, SvgByItsExtension) {
  if (!kxtest::gnuplotPresent()) GTEST_SKIP() << "gnuplot is not installed";
  kxtest::TempDirectory folder;
  const std::string output = (folder.path() / "levels.svg").string();
  const PlotWorkspace space = workspace();
  const auto counts = space.writeRows("counts.dat", histogramRows());
  ASSERT_TRUE(counts);

  // The script optional is dereferenced directly, since an ordinary name and data path give a
  // script, as the tests above show.
  const auto failure = kxbert::tools::renderPlot(
      space, *kxbert::tools::histogramPlotScript({output, PlotFormat::Svg, "levels"}, {*counts}), output);

  EXPECT_EQ(failure, std::nullopt) << *failure;
  std::ifstream picture(output);
  const std::string text((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
  // Only the first 200 characters are printed on failure, to keep the log short.
  EXPECT_TRUE(contains(text, "<svg")) << text.substr(0, 200);
}

// The first two cases are expected whether gnuplot is installed or not, so the output location is
// judged before gnuplot is looked for.
TEST(RenderPlot, FailuresSayWhatWentWrongAndLeaveNoEmptyPicture) {
  kxtest::TempDirectory folder;
  const PlotWorkspace space = workspace();
  const std::string output = (folder.path() / "h.png").string();

  // The directories no/such do not exist, so the picture cannot be written.
  const auto unwritable = kxbert::tools::renderPlot(space, "plot x\n", (folder.path() / "no/such/h.png").string());
  ASSERT_TRUE(unwritable);
  EXPECT_TRUE(contains(*unwritable, "cannot write")) << *unwritable;
  // A name longer than the file system takes is a reason, not an exception.
  const std::string tooLong = (folder.path() / (std::string(300, 'n') + ".png")).string();
  const auto overlong = kxbert::tools::renderPlot(space, "plot x\n", tooLong);
  ASSERT_TRUE(overlong);
  EXPECT_TRUE(contains(*overlong, "File name too long")) << *overlong;

  if (kxtest::gnuplotPresent()) {
    // The undefined function makes gnuplot itself fail. Its own diagnostic must reach the message,
    // and the file that set output named must not be left behind.
    const auto failed = kxbert::tools::renderPlot(space, "set terminal pngcairo\nset output '" + output +
                                                             "'\nplot no_such_function(x)\n", output);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(contains(*failed, "gnuplot failed")) << *failed;
    EXPECT_TRUE(contains(*failed, "undefined function")) << *failed;
    EXPECT_FALSE(std::filesystem::exists(output));
  }

  // Nothing called gnuplot on the search path.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", folder.path().c_str(), 1);
  const auto missing = kxbert::tools::renderPlot(space, "plot x\n", output);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(contains(*missing, "gnuplot is not installed")) << *missing;
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(PlotWorkspace, RowsAsGnuplotReadsThemAndTheFolderGoesWithTheObject) {
  std::string folder;
  {
    const PlotWorkspace space = workspace();
    // The empty middle row becomes a single blank line, which gnuplot reads as a break between
    // blocks of data.
    const auto file = space.writeRows("grid.dat", {{1.5, -2e-12}, {}, {3, 0.25}});
    ASSERT_TRUE(file);
    std::ifstream in(*file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Numbers are written in shortest form (3, not 3.000000), separated by a space, one row per
    // line.
    EXPECT_EQ(text, "1.5 -2e-12\n\n3 0.25\n");
    // The file's parent is the workspace folder; it is kept so it can be checked after the
    // workspace is destroyed.
    folder = std::filesystem::path(*file).parent_path().string();
    EXPECT_TRUE(std::filesystem::exists(folder));
  }
  // Leaving the block destroys the workspace, and its folder goes with it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
