// The transmitter: test patterns and user words, output level and driver, emphasis,
// skew, attenuation, error insertion and the enables.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/stored_setting.h"
#include "core/board_part.h"

namespace kxbert {

class BoardMemory;
class Receiver;
class Stressors;

// What the Transmitter part keeps between calls.
struct TransmitterRecord {
  // The last pattern selection of each hardware channel.
  std::array<std::uint32_t, kMaxChannels> pattern{};
  // Like pattern, these three are indexed by hardware channel and hold the last values given to
  // selectPatternOn, whether or not its register writes succeeded.
  std::array<std::uint32_t, kMaxChannels> patternOption1{};
  std::array<std::uint32_t, kMaxChannels> patternInvert{};  // as the caller gave it
  std::array<std::uint32_t, kMaxChannels> patternOption2{};
  // CML output-driver setting (50, 100, 150 or 200 once set) per hardware channel.
  std::array<std::uint32_t, kMaxChannels> cmlDriverSetting{};
};

// Owns the transmitter-side settings of every channel. Most setters check the channel, map it to a
// register block, keep the value in board memory and then write the register. The result of each
// write is reported through flag.
class Transmitter : public BoardPart {
 public:
  // Keeps references only, so the board memory, receiver and stressors must outlive this object.
  Transmitter(BoardContext& board, BoardMemory& boardMemory, Receiver& receiver, Stressors& stressors)
      : BoardPart(board), boardMemory_(boardMemory), receiver_(receiver), stressors_(stressors) {}

  [[nodiscard]] std::uint32_t setUserWords79B(std::uint32_t channel, std::uint32_t lowA, std::uint32_t highA,
                                              std::uint32_t lowB, std::uint32_t highB);
  // Code 6 becomes 7 on profiles that replace a missing code. When the 9101 rule maps the hardware
  // channel to a different block, the same selection is then repeated on mapped channel 0 from the
  // kept values.
  [[nodiscard]] std::uint32_t setPattern(std::uint32_t channel, std::int32_t pattern, std::int32_t option1,
                                         std::uint32_t invert, std::uint32_t option2);
  [[nodiscard]] std::uint32_t setUserWord(std::uint32_t channel, std::int32_t low32, std::uint32_t high32);
  [[nodiscard]] std::uint32_t setPam4UserWords(std::uint32_t channel, std::uint64_t w0, std::uint64_t w1,
                                               std::uint64_t w2);
  [[nodiscard]] std::uint32_t writePatternLength(std::uint32_t channel, std::uint16_t length);
  [[nodiscard]] std::uint32_t readPatternLength(std::uint32_t channel, std::uint16_t* length);
  [[nodiscard]] std::uint32_t patternData(std::uint32_t channel, std::uint32_t write, std::uint64_t* data);
  // Returns 1 or 0. The channel is signed and negative values are refused. The lane's output is
  // switched off first and is only switched back on after every block and the length have been
  // written.
  [[nodiscard]] std::uint8_t setPam4TextPattern(std::int32_t channel, const std::string& pattern, std::uint32_t format);
  [[nodiscard]] std::uint32_t setCmlDriver(std::uint32_t channel, double drive);
  [[nodiscard]] std::uint32_t setOutputLevel(std::uint32_t channel, double amplitudeMv);
  [[nodiscard]] std::uint32_t setHvAmplitude(double amplitudeMv, double value2, double value3);
  [[nodiscard]] std::uint32_t setErrorInsertion(std::uint32_t channel, std::uint16_t mode);
  [[nodiscard]] std::uint32_t setInnerEyeLevel(std::uint32_t channel, std::int32_t level);
  // Returns nothing and writes no register. It only changes the calibration factor that the scans
  // use for their vertical scale.
  void setAttenuator(std::uint32_t channel, double attenuationDb);
  [[nodiscard]] std::uint32_t setPreEmphasis(std::uint32_t channel, std::int32_t percent);
  [[nodiscard]] std::uint32_t setPostEmphasis(std::uint32_t channel, std::int32_t percent);
  // The skew is cut to its integer part and then its low 16 bits before it is written.
  [[nodiscard]] std::uint32_t setPhaseSkew(std::uint32_t channel, double skew);
  // The channel argument is ignored, so the result depends only on the board profile and its
  // revision record.
  double optimizedSkew(std::uint32_t channel) const;
  [[nodiscard]] std::uint32_t enableReceiver(std::uint32_t channel, std::uint8_t enable);
  [[nodiscard]] std::uint32_t enableTransmitter(std::uint32_t channel, std::uint8_t enable);
  // Loads a user word as the board memory keeps it (signal/user_patterns.cpp).
  [[nodiscard]] std::uint32_t restoreUserWord(std::uint32_t channel, std::uint64_t storedWord);
  [[nodiscard]] std::uint32_t writeUserPattern79B(std::uint16_t block, std::uint64_t wordA, std::uint64_t wordB);
  const TransmitterRecord& kept() const { return kept_; }

 private:
  // Records the selection in kept_ and board memory before any register write. The four writes are
  // chained with &&, so the first failure skips the rest.
  [[nodiscard]] std::uint32_t selectPatternOn(std::uint32_t hardware, std::uint32_t pattern, std::uint32_t option1,
                                              std::uint32_t invert, std::uint32_t option2);
  [[nodiscard]] std::uint32_t loadUserWordOn(std::uint32_t hardware, std::uint32_t& low32, std::uint32_t& high32);
  std::int64_t amplitudeStep(bool highRate, std::uint32_t hardware, double amplitudeMv);
  [[nodiscard]] std::uint32_t writeEmphasis(std::uint32_t channel, std::int32_t percent, StoredSetting setting,
                                            std::uint16_t reg);

  BoardMemory& boardMemory_;
  Receiver& receiver_;
  Stressors& stressors_;
  // setPattern reads this record back to copy a hardware channel's selection onto another block.
  TransmitterRecord kept_;
};

}  // namespace kxbert
