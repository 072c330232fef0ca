/*
 * The sampling point a channel's error detector holds, read back from the
 * board: the counterpart of APIChangeBERPhase for hosts on the C exports.
 */
#ifndef KXBERT_SAMPLING_POINT_H
#define KXBERT_SAMPLING_POINT_H

#include <KXBert_API.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the sampling point of the detector that serves caller channel
 * `channel` (the block APIChangeBERPhase writes): the phase step from the
 * left crossing (the detector keeps 7 bits, 0 to 127) and the threshold row
 * (0 to 255, the eye's centre at 128). Returns 1, or 0 when the board did
 * not answer, the channel is not the board's (KXBERT_FAILURE_NO_SUCH_CHANNEL)
 * or a pointer is null (KXBERT_FAILURE_REFUSED_ARGUMENT, nothing sent); the
 * reason is the instance's last failure, as for the other exports. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_SamplingPoint(uint32_t instance, uint32_t channel, int32_t* phaseStep,
                                                       int32_t* thresholdRow);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_SAMPLING_POINT_H */
