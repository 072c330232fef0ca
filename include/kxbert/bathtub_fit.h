/*
 * A maximum-likelihood fit of a channel's last horizontal bathtub on the
 * counts the board measured (errors in bits at every phase step), with 95 %
 * confidence intervals on RJ, DJ, TJ and the eye width, a goodness of fit,
 * and a refusal with its reason where the counts cannot carry the figures.
 * For hosts on the C exports (scripts, .NET, LabVIEW) and the tools.
 *
 * The model: each point's errors are binomial in its bits with the
 * dual-Dirac link's error ratio, transition density included; the points
 * without errors and the saturated counters take part. Intervals come from
 * the Fisher information at the optimum.
 */
#ifndef KXBERT_BATHTUB_FIT_H
#define KXBERT_BATHTUB_FIT_H

#include <KXBert_API.h>

/* Where KXBert_BathtubFit puts each figure in its array (ps unless said). */
#define KXBERT_FIT_RJ 0
#define KXBERT_FIT_RJ_LOW 1
#define KXBERT_FIT_RJ_HIGH 2
#define KXBERT_FIT_DJ 3
#define KXBERT_FIT_DJ_LOW 4
#define KXBERT_FIT_DJ_HIGH 5
#define KXBERT_FIT_TJ 6 /* at the target BER */
#define KXBERT_FIT_TJ_LOW 7
#define KXBERT_FIT_TJ_HIGH 8
#define KXBERT_FIT_EYE_WIDTH 9 /* at the target BER */
#define KXBERT_FIT_EYE_WIDTH_LOW 10
#define KXBERT_FIT_EYE_WIDTH_HIGH 11
#define KXBERT_FIT_TRANSITION_DENSITY 12 /* a ratio */
#define KXBERT_FIT_DEVIANCE 13
#define KXBERT_FIT_DEGREES_OF_FREEDOM 14
#define KXBERT_FIT_P_VALUE 15 /* of the deviance */
#define KXBERT_FIT_LEFT_INFORMATIVE 16 /* points that place the left wall */
#define KXBERT_FIT_RIGHT_INFORMATIVE 17
#define KXBERT_FIT_LEFT_CROSSING 18 /* on the scan's time axis */
#define KXBERT_FIT_RIGHT_CROSSING 19
#define KXBERT_FIT_SCAN_RJ 20 /* RJ and DJ on the scan's time axis, for drawing */
#define KXBERT_FIT_SCAN_DJ 21
#define KXBERT_FIT_FIGURES 22

#ifdef __cplusplus
extern "C" {
#endif

/* Fits the counts of the channel's last horizontal bathtub (APIGetBathTub,
 * APIGetBathTubparallel or APIGetFullSweepBathTub since the connect) with TJ
 * and the eye width taken at targetBer (0 < targetBer < 0.25). Writes
 * min(count, KXBERT_FIT_FIGURES) figures, indexed by the KXBERT_FIT_ names,
 * and the reason of a refusal into reason (at most reasonSize - 1
 * characters, always ended with a zero when reasonSize > 0; empty when the
 * fit stands). Returns 1 when the figures stand, 0 when the fit refuses them
 * (the figures of a fit that converged are still written, for inspection;
 * intervals are 0 where the counts do not give one), -1 for a null pointer
 * with a nonzero size, an instance of 32 or more, a channel without a
 * bathtub, no line rate or a target out of range (nothing written then;
 * KXBert_LastFailure says which: "refused argument", "no such channel",
 * "no data"). */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubFit(uint32_t instance, uint32_t channel, double targetBer,
                                                    double* figures, uint32_t count, char* reason,
                                                    uint32_t reasonSize);

/* Whether the counts of the channel's last horizontal bathtub admit a
 * dual-Dirac link with this RJ and DJ (ps; the crossings and the transition
 * density are fitted to them): the deviance and its p-value. A p-value below
 * 0.001 rejects the decomposition. Returns 1 with both written, -1 for null
 * pointers, an instance of 32 or more, a channel without a bathtub, no line
 * rate, or an RJ that is not positive (nothing written then; the reason as
 * for KXBert_BathtubFit). */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_BathtubDecompositionTest(uint32_t instance, uint32_t channel, double rjPs,
                                                                  double djPs, double* deviance, double* pValue);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_BATHTUB_FIT_H */
