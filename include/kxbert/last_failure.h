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

/* Why a call failed. The numbers are fixed: hosts may store and compare them. */
enum KXBert_Failure {
  KXBERT_FAILURE_NONE = 0,             /* the last call recorded no failure */
  KXBERT_FAILURE_NOT_CONNECTED = 1,    /* no connection was made, or the host closed it */
  KXBERT_FAILURE_NO_BOARD_ANSWERS = 2, /* the connect found no board at the address */
  KXBERT_FAILURE_CONNECTION_LOST = 3,  /* the board closed the connection during an exchange */
  KXBERT_FAILURE_NO_REPLY_IN_TIME = 4, /* the board did not answer within the time-out */
  KXBERT_FAILURE_REFUSED_ARGUMENT = 5, /* a null pointer or a value out of range; nothing was sent */
  KXBERT_FAILURE_NO_SUCH_CHANNEL = 6,  /* a channel the board does not have */
  KXBERT_FAILURE_NO_LOCK = 7,          /* the receiver is not locked to the pattern */
  KXBERT_FAILURE_NO_DATA = 8,          /* the board returned nothing usable (no eye, no curve, no analysis yet) */
  KXBERT_FAILURE_FILE_PROBLEM = 9,     /* a file could not be read or written */
  KXBERT_FAILURE_INTERNAL_ERROR = 10   /* the library failed inside */
};

/* The reason of the instance's last failed call: its number (a KXBERT_FAILURE_*
 * value, KXBERT_FAILURE_NONE when the last call recorded no failure) as the result, and a short text ("no lock",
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
