// The exports whose forwarded form is not a plain call on the server's
// instance: the connection (an attach to a board the server holds), the
// file directories (the server keeps its own), the failure record (kept
// here, from each answer) and the instance summary (which reports a lost
// server as a lost link).
#include <KXBert_API.h>
#include <kxbert/instance_summary.h>
#include <kxbert/last_failure.h>

#include <algorithm>
#include <cstring>

#include "exports.h"
#include "served_board.h"

namespace kxbert::exports {
namespace {
constexpr std::uint32_t kInstances = 32;
}

std::uint32_t APIConnect(std::uint32_t instance, const char* ipAddress) {
  if (!forwarding()) return ::APIConnect(instance, ipAddress);
  if ((instance & 0xFF) >= kInstances || ipAddress == nullptr) return 0;
  return attach(ipAddress) ? 1 : 0;
}

std::uint32_t APIDisconnect(std::uint32_t instance) {
  if (!forwarding()) return ::APIDisconnect(instance);
  detach();
  return 1;
}

bool APIConfigureApplication(std::uint32_t instance, const char* clockFileDirectory, const char* scanFileDirectory,
                             const char* eyeFileDirectory, std::uint32_t saveScanFiles, std::uint32_t saveEyeFiles) {
  if (!forwarding())
    return ::APIConfigureApplication(instance, clockFileDirectory, scanFileDirectory, eyeFileDirectory, saveScanFiles,
                                     saveEyeFiles);
  // The server reads and writes files in the directories it was started with.
  return true;
}

std::int32_t KXBert_LastFailure(std::uint32_t instance, char* text, std::uint32_t size) {
  if (!forwarding()) return ::KXBert_LastFailure(instance, text, size);
  if ((instance & 0xFF) >= kInstances || (text == nullptr && size > 0)) return -1;
  std::string reason;
  const int code = forwardedFailure(reason);
  if (size > 0) {
    const std::size_t length = std::min<std::size_t>(reason.size(), size - 1);
    std::memcpy(text, reason.data(), length);
    text[length] = '\0';
  }
  return code;
}

std::int32_t KXBert_InstanceSummary(std::uint32_t instance, std::int32_t* channelCount, std::int32_t* linkFailure) {
  if (!forwarding()) return ::KXBert_InstanceSummary(instance, channelCount, linkFailure);
  if (serverLost() && channelCount != nullptr && linkFailure != nullptr) {
    *channelCount = servedChannelCount();
    *linkFailure = KXBERT_LINK_CONNECTION_LOST;
    return 1;
  }
  CallWriter call;
  call.array(channelCount, 1);
  call.array(linkFailure, 1);
  auto answer = forward("KXBert_InstanceSummary", call.bytes(), true);
  if (!answer) return 0;
  const auto result = answer->number<std::int32_t>();
  answer->arrayInto(channelCount, 1);
  answer->arrayInto(linkFailure, 1);
  return finishForwarded(*answer) ? result : 0;
}

}  // namespace kxbert::exports
