/*
 * What the library knows of each board model, for hosts that reach it
 * through its C exports alone (scripts, .NET, LabVIEW): the same table the
 * library itself dispatches on, so a host keeps no copy of its own.
 */
#ifndef KXBERT_BOARD_MODEL_H
#define KXBERT_BOARD_MODEL_H

#include <KXBert_API.h>

/* How a model takes a line rate: which configuration export sets it. */
#define KXBERT_RATE_GENERAL 0          /* APILineRateConfiguration, a clock file named by the rate */
#define KXBERT_RATE_GENERATED_PLAN 1   /* APITDALineRateConfigurationBert1B, a Si5346 plan computed for the rate */
#define KXBERT_RATE_AUXILIARY_CLOCK 2  /* APILineRateConfigurationBert79Brv2, its auxiliary clock or a file per pair */
#define KXBERT_RATE_DUAL_RATE_GROUPS 3 /* APILineRateConfiguration_8475, two groups of four channels */
#define KXBERT_RATE_PAIRED_CLOCKS 4    /* APILineRateConfigurationBert79B, a file per pair, rate registers in Mb/s */

#ifdef __cplusplus
extern "C" {
#endif

/* The model with identity code boardId: its channel count, the phase steps
 * it samples a unit interval with (64 or 129) and how it takes a line rate
 * (a KXBERT_RATE_ value). Returns 1 for a model the library knows and 0 for
 * an unknown code, which is described as the library treats it (four
 * channels, 129 steps, the general configuration). A null pointer is left
 * alone; the others are written either way. Needs no instance. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BoardModel(int32_t boardId, int32_t* channelCount, int32_t* phaseSteps,
                                                    int32_t* rateConfiguration);

/* More of the model with identity code boardId, 1 for yes and 0 for no
 * where a fact is a yes or no:
 *   restoredChannels   how many channels, from 0 up, a restore of the stored
 *                      configuration replays
 *   restoresEmphasis   the restore replays each channel's emphasis (else its
 *                      skew and stressors)
 *   twoWordUserPattern its user pattern takes two 64-bit words, both stored
 *   eyeRowIsHalfStep   a row of its eye map is half the vertical step (the
 *                      eye scale): a host levelling the map's rows halves it
 *   outputSelectClock  the general configuration loads a Si5346
 *                      output-select clock file rather than a Si5326 file;
 *                      2 when it is the long form (381 pairs)
 * Returns 1 for a model the library knows and 0 for an unknown code, which
 * is described as the library treats it. A null pointer returns -1 and
 * writes nothing. Needs no instance. */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BoardModelFacts(int32_t boardId, int32_t* restoredChannels,
                                                         int32_t* restoresEmphasis, int32_t* twoWordUserPattern,
                                                         int32_t* eyeRowIsHalfStep, int32_t* outputSelectClock);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_BOARD_MODEL_H */
