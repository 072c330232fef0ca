// Pictures of scans, drawn by gnuplot.
//
// The tool writes the numbers to files in a private temporary folder, writes
// a gnuplot script that reads them, and runs gnuplot on the script without a
// shell. Every name and text that reaches a script goes in as a gnuplot
// single-quoted string, the one form in which gnuplot expands nothing (no
// backquote commands, no macros, no escapes), so no output name or title can
// change what a script does. Building a script is a pure function; running it
// is separate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxbert::tools {

enum class PlotFormat { Png, Svg };

// The picture format an output file asks for by its extension (.png or .svg,
// in any case); nothing for any other name.
std::optional<PlotFormat> plotFormatOf(std::string_view outputPath);

// `text` as a gnuplot single-quoted string ('it''s' for it's). Nothing when the
// text holds a line break or another control character: a gnuplot command
// ends at a line break, even inside a string.
std::optional<std::string> gnuplotString(std::string_view text);

// What every picture carries: where it goes, its format and its title.
struct PlotFrame {
  std::string outputPath;
  PlotFormat format = PlotFormat::Png;
  std::string title;
};

// Horizontal bathtub: measured points (time ps, BER) and the two completed
// walls of the dual-Dirac decomposition (either file name may be empty when
// there is no decomposition), BER on a log scale down to 1e-15.
struct BathtubPlotData {
  std::string measured;
  std::string leftWall;
  std::string rightWall;
  // The likelihood fit's curve (empty: none) and its key, which says when
  // the fit refused its figures.
  std::string fittedCurve;
  std::string fittedTitle = "likelihood fit";
  // Whether the scan's counts reject the dual-Dirac walls' curve.
  bool wallsRejected = false;
};

// Eye map: a grid of (time ps, level mV, log10 BER) rows, one blank line
// after each scan line of equal level; gnuplot traces the contour at
// log10(contourBer) into `contourTable`, a file the script writes and then
// draws. `mask` (empty: none) holds the mask polygon's vertices, closed.
struct EyePlotData {
  std::string map;
  std::string contourTable;
  std::string mask;
  double contourBer = 1e-6;
  double lowestLog10Ber = -12;  // the colour of a cell that saw no error
  bool levelsInMv = true;       // else threshold steps from the bottom row
  // The map's extent: the picture shows the map, whatever the mask reaches.
  double firstTime = 0;
  double lastTime = 0;
  double lowestLevel = 0;
  double highestLevel = 0;
};

// PAM4 level histogram: (level, count) rows.
struct HistogramPlotData {
  std::string counts;
  // mV per histogram unit (1/16 of a unit a bin) when the swing is known:
  // the counts file then holds levels in mV. Nothing: levels in units.
  std::optional<double> mvPerUnit;
};

// The gnuplot scripts; nothing when a name or the title cannot be put into a
// gnuplot string.
// The header every picture shares: terminal by format, output, title, grid.
// Nothing when a name cannot be written in a gnuplot string.
std::optional<std::string> frameScript(const PlotFrame& frame);

std::optional<std::string> bathtubPlotScript(const PlotFrame& frame, const BathtubPlotData& data);
std::optional<std::string> eyePlotScript(const PlotFrame& frame, const EyePlotData& data);
std::optional<std::string> histogramPlotScript(const PlotFrame& frame, const HistogramPlotData& data);

// A private temporary folder for one picture's data and script, removed
// with the object.
class PlotWorkspace {
 public:
  // Nothing, with the reason in `error`, when no folder can be made.
  static std::optional<PlotWorkspace> create(std::string* error);
  ~PlotWorkspace();
  PlotWorkspace(PlotWorkspace&& other) noexcept;
  PlotWorkspace& operator=(PlotWorkspace&&) = delete;
  PlotWorkspace(const PlotWorkspace&) = delete;
  PlotWorkspace& operator=(const PlotWorkspace&) = delete;

  // The path of `name` inside the folder.
  std::string path(std::string_view name) const;
  // Writes rows of numbers, one row a line; an empty row is a blank line
  // (gnuplot's end of a scan line). Returns the path, or nothing when the
  // file cannot be written.
  std::optional<std::string> writeRows(std::string_view name, const std::vector<std::vector<double>>& rows) const;

 private:
  explicit PlotWorkspace(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// Runs gnuplot on `script` (saved in the workspace) and checks that the
// picture arrived at `outputPath`. Nothing on success, else what went wrong,
// ready for the user: gnuplot missing, its own complaint, or an output that
// cannot be written.
std::optional<std::string> renderPlot(const PlotWorkspace& workspace, const std::string& script,
                                      const std::string& outputPath);

// What a command does with a script from one of the functions above:
// renders it, and says on stderr why no picture was written (a name gnuplot
// cannot carry, gnuplot missing or failing). True when the picture was
// written.
bool drawPlot(const PlotWorkspace& workspace, const std::optional<std::string>& script,
              const std::string& outputPath);
// The workspace of one picture; nothing, with the reason said on stderr,
// when no temporary folder can be made.
std::optional<PlotWorkspace> openPlotWorkspace(const std::string& outputPath);

}  // namespace kxbert::tools
