/*
 * Builds gnuplot scripts for bathtub, eye and histogram pictures and runs gnuplot on them. The
 * script builders are pure: each starts from frameScript's shared header and passes every file
 * name and title through gnuplotString, giving nothing as soon as one holds a control character.
 * PlotWorkspace owns a folder made by mkdtemp. Callers write data files into it with writeRows,
 * put those paths into the data structs, then hand the finished script to renderPlot or drawPlot,
 * which save it in the same folder and run gnuplot without a shell. The folder and its files are
 * removed when the workspace is destroyed, so it must outlive the render call.
 */
#include "plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

extern char** environ;

namespace kxbert::tools {
namespace {

// Looked up through PATH by posix_spawnp, not by a fixed path.
constexpr const char* kGnuplotProgram = "gnuplot";
// Fixed names inside the workspace: a second render in the same workspace overwrites the first
// one's script and log.
constexpr const char* kScriptName = "plot.gp";
constexpr const char* kLogName = "gnuplot.log";
// How much of gnuplot's complaint reaches the user.
constexpr std::size_t kComplaintLines = 4;

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values, which
// tolower does not accept.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

// The output path and the title are quoted first, and if either is refused the whole header is
// nothing. Both terminals share size and font; SVG also gets a white background. The title is set
// noenhanced so that characters such as ^ or _ in it print as typed, while the axis labels of the
// builders below keep enhanced markup.
std::optional<std::string> frameScript(const PlotFrame& frame) {
  const auto output = gnuplotString(frame.outputPath);
  const auto title = gnuplotString(frame.title);
  if (!output || !title) return std::nullopt;
  const char* terminal = frame.format == PlotFormat::Png
                             ? "set terminal pngcairo size 1000,700 enhanced font 'Sans,11'"
                             : "set terminal svg size 1000,700 enhanced font 'Sans,11' background rgb 'white'";
  return fmt::format(
      "{}\n"
      "set output {}\n"
      "set title {} noenhanced\n"
      "set grid\n",
      terminal, *output, *title);
}

// Only the last extension counts, after lower-casing: "eye.PNG" and "eye.svg.png" give Png, while
// "eye.pdf" or a name with no extension gives nothing.
std::optional<PlotFormat> plotFormatOf(std::string_view outputPath) {
  const std::string extension = lowerCase(std::filesystem::path(outputPath).extension().string());
  if (extension == ".png") return PlotFormat::Png;
  if (extension == ".svg") return PlotFormat::Svg;
  return std::nullopt;
}

// Doubling a single quote is the only escape inside a gnuplot single-quoted string. Any control
// character, tab included, refuses the whole text rather than being dropped.
std::optional<std::string> gnuplotString(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (std::iscntrl(static_cast<unsigned char>(c))) return std::nullopt;
    quoted += c;
    // The doubled quote keeps the string open: a'b becomes 'a''b'.
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

// The measured points are always the first plot clause. Each wall and the fitted curve is added
// only when its file name is non-empty, joined by a comma and a backslash-newline so that gnuplot
// reads one continued plot command. Only the left wall has a key entry, which also reports
// wallsRejected; the right wall shares its style with notitle, so both walls show as one entry.
std::optional<std::string> bathtubPlotScript(const PlotFrame& frame, const BathtubPlotData& data) {
  const auto header = frameScript(frame);
  const auto measured = gnuplotString(data.measured);
  if (!header || !measured) return std::nullopt;
  std::string plots = fmt::format("{} using 1:2 with points pointtype 7 pointsize 0.9 lc rgb '#1f5fa8' title 'measured'",
                                  *measured);
  const std::string wallStyle = "with lines linewidth 2 lc rgb '#c0392b'";
  if (!data.leftWall.empty()) {
    const auto left = gnuplotString(data.leftWall);
    if (!left) return std::nullopt;
    plots += fmt::format(", \\\n     {} using 1:2 {} title 'dual-Dirac walls{}'", *left, wallStyle,
                         data.wallsRejected ? " (rejected by the counts)" : "");
  }
  if (!data.rightWall.empty()) {
    const auto right = gnuplotString(data.rightWall);
    if (!right) return std::nullopt;
    plots += fmt::format(", \\\n     {} using 1:2 {} notitle", *right, wallStyle);
  }
  if (!data.fittedCurve.empty()) {
    const auto fitted = gnuplotString(data.fittedCurve);
    const auto title = gnuplotString(data.fittedTitle);
    if (!fitted || !title) return std::nullopt;
    plots += fmt::format(", \\\n     {} using 1:2 with lines linewidth 2 dashtype 1 lc rgb '#27ae60' title {}", *fitted,
                         *title);
  }
  // On the log y axis from 1e-15 to 1, the dashed grey arrow spans the full width in graph x
  // coordinates at y = 1e-12 in data coordinates, and its label sits just above it at 3e-12.
  return *header +
         "set xlabel 'sampling time (ps)'\n"
         "set ylabel 'bit-error ratio'\n"
         "set logscale y\n"
         "set format y '10^{%L}'\n"
         "set yrange [1e-15:1]\n"
         "set key bottom center box opaque\n"
         "set arrow from graph 0, first 1e-12 to graph 1, first 1e-12 nohead dashtype 2 lc rgb 'gray40'\n"
         "set label 'BER 10^{-12}' at graph 0.01, first 3e-12 textcolor rgb 'gray40'\n"
         "plot " +
         plots + "\n";
}

// The script runs in two phases: first, before any terminal output is set, splot traces the map's
// contour at log10(contourBer) into contourTable; then the header opens the picture and the plot
// draws the map as an image, the traced table as lines and the optional mask. For contourBer 1e-6
// the discrete level is -6.000000 and the key reads 'BER 1e-06 contour'. The contour file name is
// quoted like every other name.
std::optional<std::string> eyePlotScript(const PlotFrame& frame, const EyePlotData& data) {
  const auto header = frameScript(frame);
  const auto map = gnuplotString(data.map);
  const auto contour = gnuplotString(data.contourTable);
  if (!header || !map || !contour) return std::nullopt;
  std::string plots = fmt::format(
      "{} using 1:2:3 with image notitle, \\\n"
      "     {} using 1:2 with lines linewidth 2 lc rgb '#00e5ff' title 'BER {:.0e} contour'",
      *map, *contour, data.contourBer);
  if (!data.mask.empty()) {
    const auto mask = gnuplotString(data.mask);
    if (!mask) return std::nullopt;
    plots += fmt::format(", \\\n     {} using 1:2 with lines linewidth 2 lc rgb '#39ff14' title 'mask'", *mask);
  }
  // The contour is traced into a table before any picture is opened.
  return fmt::format(
             "set contour base\n"
             "set cntrparam levels discrete {:.6f}\n"
             "unset surface\n"
             "set table {}\n"
             "splot {} using 1:2:3\n"
             "unset table\n"
             "unset contour\n",
             std::log10(data.contourBer), *contour, *map) +
         *header +
         fmt::format(
             "set xlabel 'sampling time (ps)'\n"
             "set ylabel '{}'\n"
             "set cblabel 'log_{{10}} BER (no error: {:.0f})'\n"
             "set cbrange [{:.0f}:0]\n"
             "set palette defined (0 '#000004', 1 '#3b0f70', 2 '#8c2981', 3 '#de4968', 4 '#fe9f6d', 5 '#fcfdbf')\n"
             "set xrange [{:.6g}:{:.6g}]\n"
             "set yrange [{:.6g}:{:.6g}]\n"
             "set key below\n"
             "plot {}\n",
             data.levelsInMv ? "decision threshold (mV)" : "decision threshold (steps from the lowest)",
             data.lowestLog10Ber, data.lowestLog10Ber, data.firstTime, data.lastTime, data.lowestLevel,
             data.highestLevel, plots);
}

// The x range is fixed at ±5 histogram units and each box is 1/16 unit wide; both are multiplied
// by mvPerUnit when it is given. For mvPerUnit 40 the axis runs from -200 to 200 mV with 2.5 mV
// boxes. Without it the scale stays 1 and the axis reads in units. The counts file must already
// hold levels in the matching unit, since only the axis and the boxes are rescaled here.
std::optional<std::string> histogramPlotScript(const PlotFrame& frame, const HistogramPlotData& data) {
  const auto header = frameScript(frame);
  const auto counts = gnuplotString(data.counts);
  if (!header || !counts) return std::nullopt;
  constexpr double kHistogramUnits = 5.0;  // the levels run from -5 to 5 units
  constexpr double kBinUnits = 0.0625;
  const double scale = data.mvPerUnit.value_or(1.0);
  const std::string xLabel = data.mvPerUnit ? "level (mV)" : "level (histogram units, 1/16 a bin)";
  return *header + fmt::format(
                       "set xlabel '{}'\n"
                       "set ylabel 'symbols'\n"
                       "set xrange [{:.6g}:{:.6g}]\n"
                       "set boxwidth {:.6g}\n"
                       "set style fill solid 0.6 border lc rgb '#1f5fa8'\n"
                       "set key top right\n"
                       "plot {} using 1:2 with boxes lc rgb '#1f5fa8' title 'symbols per level bin'\n",
                       xLabel, -kHistogramUnits * scale, kHistogramUnits * scale, kBinUnits * scale, *counts);
}

// mkdtemp replaces XXXXXX with a unique suffix and creates the folder for its owner only, editing
// the pattern string in place, which then becomes the folder's path. Either failure returns
// nothing and writes a reason only when error is non-null.
std::optional<PlotWorkspace> PlotWorkspace::create(std::string* error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    if (error) *error = "no temporary folder: " + ec.message();
    return std::nullopt;
  }
  std::string pattern = (base / "kxbert-plot-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = fmt::format("cannot make a temporary folder in {}: {}", base.string(), std::strerror(errno));
    return std::nullopt;
  }
  return PlotWorkspace(pattern);
}

// A moved-from workspace has an empty folder and removes nothing. Removal errors are ignored
// because a destructor has no caller to report them to and must not throw.
PlotWorkspace::~PlotWorkspace() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// The source is cleared explicitly because a moved-from std::string is only valid but unspecified;
// this way exactly one object deletes the folder.
PlotWorkspace::PlotWorkspace(PlotWorkspace&& other) noexcept : folder_(std::move(other.folder_)) {
  other.folder_.clear();
}

// Only joins the names; nothing is created or checked.
std::string PlotWorkspace::path(std::string_view name) const {
  return (std::filesystem::path(folder_) / name).string();
}

// Each number gets up to 10 significant digits (3.14159265358979 is written as 3.141592654),
// separated by single spaces. The stream is checked again after close, so a write error that only
// shows when the buffer is flushed still returns nothing.
std::optional<std::string> PlotWorkspace::writeRows(std::string_view name,
                                                    const std::vector<std::vector<double>>& rows) const {
  const std::string file = path(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::nullopt;
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
      // fmt writes numbers the same whatever the locale, as gnuplot reads them.
      line += fmt::format("{}{:.10g}", i == 0 ? "" : " ", row[i]);
    }
    out << line << '\n';
  }
  out.close();
  if (!out) return std::nullopt;
  return file;
}

namespace {

// gnuplot's last few lines of complaint, on one line each.
std::string complaintOf(const std::string& logPath) {
  std::ifstream in(logPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t^");
    if (start == std::string::npos) continue;
    lines.push_back(line.substr(start));
  }
  if (lines.empty()) return "no message";
  const std::size_t first = lines.size() > kComplaintLines ? lines.size() - kComplaintLines : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) text += (text.empty() ? "" : " / ") + lines[i];
  return text;
}

// Runs gnuplot on the script, its output to /dev/null and its complaints to
// the log. The exit status, or nothing (with errno) when it cannot start.
std::optional<int> runGnuplot(const std::string& scriptPath, const std::string& logPath, int* spawnError) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin from /dev/null keeps the child from reading the user's terminal. stderr is truncated on
  // each run, so the log holds only this run's complaint.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = kGnuplotProgram;
  std::string script = scriptPath;
  // posix_spawnp takes non-const argv strings, so the program name and the script path are copied
  // into locals that live through the call.
  char* argv[] = {program.data(), script.data(), nullptr};
  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno, which is why the number is
  // passed out through spawnError.
  const int spawned = ::posix_spawnp(&pid, kGnuplotProgram, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *spawnError = spawned;
    return std::nullopt;
  }
  int status = 0;
  // Retries waitpid when a signal interrupts it. Any other waitpid failure, and a child ended by a
  // signal, gives -1, which renderPlot reports as a failed exit status.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// The steps run in this order: save the script, probe the output, run gnuplot, then require a
// non-empty output. Opening the probe in append mode creates a missing file without truncating an
// existing one.
std::optional<std::string> renderPlot(const PlotWorkspace& workspace, const std::string& script,
                                      const std::string& outputPath) {
  const std::string scriptPath = workspace.path(kScriptName);
  {
    std::ofstream out(scriptPath, std::ios::binary | std::ios::trunc);
    out << script;
    if (!out.flush()) return fmt::format("cannot write the gnuplot script {}", scriptPath);
  }
  // Opened here first, so that an output gnuplot could not open reads as
  // such rather than as gnuplot's terse complaint.
  // A name the file system cannot hold (too long, say) is found by the probe
  // below; here it must not throw.
  std::error_code unknown;
  const bool existed = std::filesystem::exists(outputPath, unknown);
  {
    std::ofstream probe(outputPath, std::ios::binary | std::ios::app);
    if (!probe) return fmt::format("cannot write {}: {}", outputPath, std::strerror(errno));
  }
  // existed is taken before the probe, because the probe itself creates the file. On failure, only
  // a file that was absent before and is still empty is removed, so an existing output file is
  // never deleted here.
  const auto removeEmptyOutput = [&] {
    std::error_code ignored;
    if (!existed && std::filesystem::file_size(outputPath, ignored) == 0) std::filesystem::remove(outputPath, ignored);
  };

  const std::string logPath = workspace.path(kLogName);
  int spawnError = 0;
  const auto status = runGnuplot(scriptPath, logPath, &spawnError);
  if (!status) {
    removeEmptyOutput();
    // ENOENT from posix_spawnp means no gnuplot was found on PATH.
    if (spawnError == ENOENT) return "gnuplot is not installed (Debian package gnuplot-nox)";
    return fmt::format("cannot start gnuplot: {}", std::strerror(spawnError));
  }
  if (*status != 0) {
    removeEmptyOutput();
    return fmt::format("gnuplot failed (exit status {}): {}", *status, complaintOf(logPath));
  }
  std::error_code ec;
  // On error file_size returns the largest uintmax_t value, not 0, so ec is checked too. An exit
  // status of 0 with an empty output still counts as failure.
  if (std::filesystem::file_size(outputPath, ec) == 0 || ec) {
    removeEmptyOutput();
    return fmt::format("gnuplot wrote nothing to {}", outputPath);
  }
  return std::nullopt;
}

// A script that is nothing means a builder refused a name or title, and that is reported without
// running gnuplot. Every failure is printed to stderr with the output path; the result only says
// whether a picture was written.
bool drawPlot(const PlotWorkspace& workspace, const std::optional<std::string>& script,
              const std::string& outputPath) {
  const std::optional<std::string> failure =
      script ? renderPlot(workspace, *script, outputPath)
             : std::optional<std::string>("a file name with a line break or another control character");
  if (!failure) return true;
  fmt::print(stderr, "kxbert: no plot written to {}: {}\n", outputPath, *failure);
  return false;
}

// The failure is printed in the same "no plot written to" form that drawPlot uses, so a caller
// only has to skip the plot when nothing comes back.
std::optional<PlotWorkspace> openPlotWorkspace(const std::string& outputPath) {
  std::string error;
  auto workspace = PlotWorkspace::create(&error);
  if (!workspace) fmt::print(stderr, "kxbert: no plot written to {}: {}\n", outputPath, error);
  return workspace;
}

}  // namespace kxbert::tools
