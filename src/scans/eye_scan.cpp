// The single-channel eye scan, and what every eye scan does once its map is
// laid out: keep it, write its file, find the eye's centre.
#include <chrono>
#include <span>

#include "evaluation/analysis.h"
#include "memory/board_memory.h"
#include "core/board_models.h"
#include "signal/error_detector.h"
#include "measurements/eye_pages.h"
#include "measurements/measurements.h"
#include "scans/result_files.h"
#include "scans/scans.h"

namespace kxbert {
namespace {

scans::EyeArrays eyeArrays(double* time, double* voltage, double* ber, std::size_t cells) {
  return {std::span<double>(time, cells), std::span<double>(voltage, cells), std::span<double>(ber, cells)};
}

}  // namespace

std::uint32_t Scans::eye(std::uint32_t channel, double* time, double* voltage, double* ber) {
  if (time == nullptr || voltage == nullptr || ber == nullptr) return refuse();
  const auto mapped = resolve(channel, ChannelRule::fullResolution);
  if (!mapped || mapped->number >= kMaxChannels) return refuse();
  if (profile().sixtyFourPhaseSteps()) return getSixtyFourStepEye(mapped->number, time, voltage, ber);
  return getOrdinaryEye(mapped->number, time, voltage, ber);
}

std::uint32_t Scans::getOrdinaryEye(std::uint32_t hardware, double* time, double* voltage, double* ber) {
  const auto block = static_cast<std::uint16_t>(hardware);
  const double phaseStep = state_.phaseStep[hardware];
  const double levelStep = calibration_.eyeLevelStep();
  const auto out = eyeArrays(time, voltage, ber, kEyeCells);
  auto& buffers = measured_.buffers();
  auto& map = buffers.eyeBer[hardware];

  // The board answers 0 after the write when it has no eye to give; a
  // capture the link lost is no eye either.
  std::uint16_t eyeData = 0;
  const bool captured = link_.registerWrite(block, scans::kEyeCaptureRegister, scans::kEyeCaptureTrigger) &&
                        link_.registerRead(block, scans::kEyeCaptureRegister, eyeData);
  const bool pagesRead =
      captured && eyeData != 0 &&
      link_.capturePageRead(static_cast<std::uint8_t>(hardware), static_cast<std::uint16_t>(kCapturePages),
                            std::span<std::uint8_t>(buffers.captureArea.front().data(),
                                                    kCapturePages * link::kReplyLength));
  if (!pagesRead) {
    scans::layOrdinaryEyeWithoutData(phaseStep, levelStep, out);
    map.fill(scans::kUnmeasuredBer);
    return 0;
  }

  scans::layOrdinaryEye(buffers.captureArea, phaseStep, levelStep, out);
  std::copy(out.ber.begin(), out.ber.end(), map.begin());
  completeEyeScan(hardware, time, voltage, ber, kEyeCells);
  return 1;
}

void Scans::completeEyeScan(std::uint32_t hardware, const double* time, const double* voltage, const double* ber,
                            std::size_t cells) {
  // A file that cannot be written costs the caller only the file.
  if (state_.saveEyeFiles) {
    const std::string path =
        scans::resultFileName(state_.eyeFileDirectory, scans::kEyeFilePrefix, hardware,
                              scans::ResultFileTimeStamp(std::chrono::system_clock::now()));
    scans::writeValueFile(path, std::span<const double>(ber, cells));
  }
  measured_.eyeCaptured[hardware] = true;
  measured_.eyeCenterLevel[hardware] = eyeCenterSearch(hardware, time, voltage, ber);
}

}  // namespace kxbert
