#include <kxbert/last_failure.h>

#include <algorithm>
#include <cstring>

#include "api/instance_table.h"
#include "kxbert/instance_view.h"

extern "C" {

// Reads the instance's failure record through its view rather than through
// forwardTo, which would start the record afresh.
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_LastFailure(uint32_t instance, char* text, uint32_t size) {
  if (text == nullptr && size > 0) return -1;
  const auto view = kxbert::viewInstance(kxbert::instanceNumberOf(instance));
  if (!view) return -1;
  if (size > 0) {
    const char* reason = kxbert::describe(view->lastFailure);
    const std::size_t length = std::min<std::size_t>(std::strlen(reason), size - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
  }
  return static_cast<int32_t>(view->lastFailure);
}

}  // extern "C"
