// Jitter tolerance templates: the least SJ (UI peak-to-peak) a receiver must
// tolerate at each frequency, as breakpoints joined by straight lines on
// log-log axes and flat beyond the first and the last.
//
// The built-in ones come from templates.txt (compiled in); a user's own is a
// CSV of frequency in Hz and amplitude in UI peak-to-peak.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxbert::jtol {

struct TemplatePoint {
  double frequencyHz = 0;
  double amplitudeUi = 0;
};

struct JtolTemplate {
  std::string name;
  std::vector<TemplatePoint> points;  // rising frequencies, at least one

  // The template's amplitude at a frequency.
  double amplitudeUiAt(double frequencyHz) const;
};

// The built-in templates' text, as in templates.txt.
std::string_view builtInTemplateText();

// The names of the templates a text defines, in their order.
std::vector<std::string> templateNames(std::string_view text);

// Template `name` of a text in the templates.txt format, its fb/N
// frequencies taken at `baudGbps`. Nothing, with the reason in `error`, for
// an unknown name or a line that is not NAME FREQUENCY AMPLITUDE with a
// frequency and an amplitude above 0, rising frequencies.
std::optional<JtolTemplate> parseTemplate(std::string_view text, std::string_view name, double baudGbps,
                                          std::string* error);

// A user's CSV: lines of frequency (Hz), amplitude (UI peak-to-peak); an
// optional header line of words, blank lines and # comments are skipped.
std::optional<JtolTemplate> parseTemplateCsv(std::string_view text, std::string name, std::string* error);

// A built-in template by name, else the CSV file of that path.
std::optional<JtolTemplate> loadTemplate(const std::string& nameOrFile, double baudGbps, std::string* error);

}  // namespace kxbert::jtol
