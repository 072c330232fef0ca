// The board's scans: it counts each scan point itself, at the ratio the
// link model gives there with the link's seeded counting noise, and answers
// the bulk page reads with the pages of board/scan_pages.h. A channel
// without pattern lock has nothing to scan and answers a page of zeros.
//
//   ScanResultRead, bank b: the horizontal bathtub of channel b at its
//     current threshold (0x30A), one point a phase step (129 with an
//     adaptive gate word no larger than the host's gate / 10, or 64 of the
//     host's gate x 10 bits); on a four-channel board bank 4 is the page of
//     all four channels, 64 points each. A channel set to PAM4 answers its
//     level histogram instead.
//   SweepBlockRead: 129 phase steps at the current threshold, each over the
//     host's whole gate (x 25,000 bits). The two caller bytes change nothing.
//   VerticalScanRead: rows 0..255 at the current phase, 25,000 bits a row
//     (10,000 on 64-step boards). The caller byte changes nothing.
//   CapturePageRead, page p: a page of the channel's last eye capture; on
//     64-step boards page 0 takes a new one (the host reads pages in order).
//     Cells count 25,000 bits (the host's gate x 10 on 64-step boards).
//
// Registers of every channel block:
//   0x30C eye capture. A write (any value) captures the channel's eye. A
//         read answers 0 while there is no eye data (never captured, or
//         captured without lock), else the fast diamond: high byte the
//         height in threshold steps (the rows at mid-UI), low byte the width
//         in phase steps (the steps on the centre row) whose ratio is at
//         most 1e-3, each at most 255. A fully closed eye reads 0 too.
//   0x30E PAM4 signal-to-noise ratio in tenths of a dB (see
//         link/scan_model.h), 0 without lock, 0xFFFF without noise.
//
// A scripted page (setScriptedPage) is answered, byte for byte, instead of
// what the board would have scanned, so that a test can hand the host pages
// of its own: walls of a chosen shape, counts at the edge of a word, pages
// the link model never produces. While it is set the model is not consulted
// for that request at all (a scripted capture page 0 of a 64-step board takes
// no new capture).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "board/board_models.h"
#include "registers/register_window.h"
#include "link/counting_noise.h"
#include "link/link_model.h"
#include "link/scan_model.h"
#include "packet.h"

namespace kxsim {

inline constexpr unsigned kRegisterEyeCapture = 0x30C;
inline constexpr unsigned kRegisterPam4Snr = 0x30E;
inline constexpr double kFastDiamondBer = 1e-3;
inline constexpr unsigned kAllFourChannelsBank = 4;

// The bulk reads a scripted page can stand in for.
enum class ScriptedPage { ScanResult, SweepBlock, VerticalScan, CapturePage };

class ScanUnit : public RegisterWindow {
 public:
  // The host's gate of a channel's group in units of 25,000 bits, and the
  // channel's sampling-point register (0x30A).
  using GateUnits = std::function<std::uint64_t(unsigned channel)>;
  using SamplingRegister = std::function<std::uint16_t(unsigned channel)>;

  ScanUnit(const LinkModel& link, LinkModel::LineRate lineRate, GateUnits gate, SamplingRegister sampling,
           const BoardModel& model, unsigned channelCount, std::uint64_t seed);

  bool claims(RegisterAddress address) const override;
  std::uint16_t read(RegisterAddress address) const override;
  void write(RegisterAddress address, std::uint16_t value) override;

  void reseed(std::uint64_t seed);
  void setPam4(unsigned channel, bool pam4);  // throws std::out_of_range
  // Every scan from now on counts with the noise its channel's first scan
  // had (see BoardConfig::repeatableScans).
  void setRepeatable(bool repeatable);
  // The page answered for (kind, bank) from now on; `page` tells capture
  // pages apart and is ignored for the other kinds. Any bank is taken, also
  // one the board has no channel for (e.g. bank 4 of the four-channel page).
  void setScriptedPage(ScriptedPage kind, unsigned bank, unsigned page, const Reply& bytes);
  void clearScriptedPages();

  Reply scanResult(unsigned bank);
  Reply sweepBlock(unsigned channel);
  Reply verticalScan(unsigned channel);
  Reply capturePage(unsigned channel, unsigned page);

  // The exact ratios behind the pages (empty without lock): one per point
  // of the channel's horizontal page (129 or 64, at its current threshold),
  // per row at its current phase, per cell (row x steps + phase step), and
  // the expected symbols per histogram bin.
  std::vector<double> expectedBathtub(unsigned channel) const;
  std::vector<double> expectedVerticalBathtub(unsigned channel) const;
  std::vector<double> expectedEye(unsigned channel) const;
  std::vector<double> expectedPam4Histogram(unsigned channel) const;

 private:
  struct EyeCapture {
    std::vector<std::uint32_t> counts;  // row x steps + phase step
    std::uint16_t diamond = 0;
  };

  using ScriptedKey = std::tuple<ScriptedPage, unsigned, unsigned>;

  bool isChannel(unsigned bank) const { return bank < noise_.size(); }
  const Reply* scriptedPage(ScriptedPage kind, unsigned bank, unsigned page = 0) const;
  unsigned phaseSteps() const;
  std::optional<ScanModel> modelOf(unsigned channel) const;
  unsigned samplingPhaseStep(unsigned channel) const;
  int samplingThresholdStep(unsigned channel) const;
  std::uint64_t count(unsigned channel, std::uint64_t bits, double ber);

  Reply bathtubPage(unsigned channel);
  Reply fourChannelPage();
  Reply pam4HistogramPage(unsigned channel);
  void capture(unsigned channel);
  std::uint16_t fastDiamond(const ScanModel& model) const;
  std::uint16_t pam4SnrRegister(unsigned channel) const;
  // A scan of the channel begins: with repeatable scans, its noise starts over.
  void startScan(unsigned channel);

  const LinkModel& link_;
  LinkModel::LineRate lineRate_;
  GateUnits gate_;
  SamplingRegister sampling_;
  const BoardModel model_;
  std::vector<CountingNoise> noise_;
  std::uint64_t seed_ = 0;
  bool repeatable_ = false;
  std::vector<bool> pam4_;
  std::vector<std::optional<EyeCapture>> captures_;
  std::map<ScriptedKey, Reply> scripted_;
};

}  // namespace kxsim
