/*
 * Why an instance's last call failed, for hosts that reach the library
 * through its C exports alone (scripts, .NET, LabVIEW).
 */
#ifndef KXBERT_LAST_FAILURE_H
#define KXBERT_LAST_FAILURE_H

#include <KXBert_API.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The reason of the instance's last failed call: its number (0 when the last
 * call recorded no failure) as the result, and a short text ("no lock",
 * "connection lost", ...; empty for none) copied into text, at most size - 1
 * characters and always ended with a zero when size > 0. Only the low byte
 * of the instance number selects the instance, as for the other exports; one
 * of 32 or more, or a null text with a nonzero size, returns -1 and writes
 * nothing. Reading the reason does not clear it. Not to be called while
 * another thread drives the same instance. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_LastFailure(uint32_t instance, char* text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_LAST_FAILURE_H */
