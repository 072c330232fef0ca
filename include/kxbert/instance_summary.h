/*
 * What the library holds for an instance beyond what the main exports
 * return: the channel count it settled at connect, the line rate and phase
 * step it computed per channel, the detector block that serves each caller
 * channel, the millivolts per threshold step and the reason of the link's
 * last failure. For hosts on the C exports alone (the command line, scripts,
 * .NET, LabVIEW).
 *
 * Both calls only read: they send nothing to the board and leave the
 * instance's failure record (KXBert_LastFailure) as it was, so a host can
 * ask them after a failed call. Only the low byte of the instance number
 * selects the instance, as for the other exports. A call that names no
 * instance (32 or more) or passes a null pointer returns 0 and writes
 * nothing; the null pointer is recorded as the instance's failure
 * (KXBERT_FAILURE_REFUSED_ARGUMENT). A call another thread is making on the
 * same instance finishes first: the figures are read between calls.
 */
#ifndef KXBERT_INSTANCE_SUMMARY_H
#define KXBERT_INSTANCE_SUMMARY_H

#include <KXBert_API.h>

/* Why the link's last exchange with the board failed. A connection the
 * board lost keeps its reason until the next connect. */
#define KXBERT_LINK_NONE 0             /* the last exchange succeeded */
#define KXBERT_LINK_NOT_CONNECTED 1    /* no connection was made, or the host closed it */
#define KXBERT_LINK_NO_BOARD_ANSWERS 2 /* the connect found no board at the address */
#define KXBERT_LINK_CONNECTION_LOST 3  /* the board closed the connection, or the socket failed, during an exchange */
#define KXBERT_LINK_NO_REPLY_IN_TIME 4 /* the board did not answer within the time-out */

/* The caller channels an instance can name (0 to 7). */
#define KXBERT_SUMMARY_CHANNELS 8

#ifdef __cplusplus
extern "C" {
#endif

/* The instance's channel count (0 before an identity was read) and why its
 * link last failed (a KXBERT_LINK_ value). Returns 1, or 0 when refused. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_InstanceSummary(uint32_t instance, int32_t* channelCount,
                                                         int32_t* linkFailure);

/* Of caller channel `channel` (0 to 7): the line rate the library last set
 * (Gb/s, 0 before one was set), the phase step it computed for it (ps), the
 * register block of the error detector that serves the channel (where its
 * sampling point lives, the block APIChangeBERPhase writes) and the
 * millivolts per threshold step APIChangeBERPhaseAndOffset_pS_mV divides by
 * (0 when the calibration gives no step, as before a 9775's or 9101's first
 * eye). Returns 1, or 0 when refused; a channel of 8 or more is refused as
 * KXBERT_FAILURE_NO_SUCH_CHANNEL. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_ChannelSummary(uint32_t instance, uint32_t channel, double* lineRateGbps,
                                                        double* phaseStepPs, int32_t* detectorBlock,
                                                        double* thresholdStepMv);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_INSTANCE_SUMMARY_H */
