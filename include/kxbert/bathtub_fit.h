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
 *
 * The vertical (threshold) bathtub gets the same fit for the amplitude
 * noise: each row's errors binomial in its bits with the two levels'
 * Gaussian tails.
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

/* Where KXBert_VerticalBathtubFit puts each figure (mV unless said). The
 * levels are where each wall of the vertical bathtub crosses half the level
 * density (a quarter of the bits for a balanced pattern), on the scan's
 * threshold axis. */
#define KXBERT_VFIT_NOISE 0 /* the shared amplitude noise (rms), or the walls' geometric mean */
#define KXBERT_VFIT_NOISE_LOW 1
#define KXBERT_VFIT_NOISE_HIGH 2
#define KXBERT_VFIT_LOWER_NOISE 3 /* on the lower level; the shared one unless the walls differ */
#define KXBERT_VFIT_LOWER_NOISE_LOW 4
#define KXBERT_VFIT_LOWER_NOISE_HIGH 5
#define KXBERT_VFIT_UPPER_NOISE 6
#define KXBERT_VFIT_UPPER_NOISE_LOW 7
#define KXBERT_VFIT_UPPER_NOISE_HIGH 8
#define KXBERT_VFIT_LOWER_LEVEL 9
#define KXBERT_VFIT_LOWER_LEVEL_LOW 10
#define KXBERT_VFIT_LOWER_LEVEL_HIGH 11
#define KXBERT_VFIT_UPPER_LEVEL 12
#define KXBERT_VFIT_UPPER_LEVEL_LOW 13
#define KXBERT_VFIT_UPPER_LEVEL_HIGH 14
#define KXBERT_VFIT_LEVEL_DENSITY 15 /* share of the bits on each level, a ratio */
#define KXBERT_VFIT_SEPARATE_WALLS 16 /* 1 when the counts reject one noise for both levels */
#define KXBERT_VFIT_WALLS_P_VALUE 17  /* of one noise against one per wall */
#define KXBERT_VFIT_DEVIANCE 18
#define KXBERT_VFIT_DEGREES_OF_FREEDOM 19
#define KXBERT_VFIT_P_VALUE 20
#define KXBERT_VFIT_LOWER_INFORMATIVE 21 /* rows that place the lower wall */
#define KXBERT_VFIT_UPPER_INFORMATIVE 22
#define KXBERT_VFIT_FIGURES 23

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

/* Fits the counts of the channel's last vertical bathtub
 * (APIGetVerticalBathTub since the connect): the two levels, the Gaussian
 * amplitude noise (one for both levels, or one each when the counts reject
 * a shared one at p < 0.001) and the level density, with 95 % intervals
 * from the Fisher information. Writes min(count, KXBERT_VFIT_FIGURES)
 * figures, indexed by the KXBERT_VFIT_ names, and the reason of a refusal
 * into reason as KXBert_BathtubFit does. Returns 1 when the figures stand,
 * 0 when the fit refuses them, -1 for a null pointer with a nonzero size,
 * an instance of 32 or more, or a channel without a vertical bathtub
 * (nothing written then; KXBert_LastFailure says which). */
KXBERT_EXPORT int32_t KXBERT_CALL KXBert_VerticalBathtubFit(uint32_t instance, uint32_t channel, double* figures,
                                                            uint32_t count, char* reason, uint32_t reasonSize);

#ifdef __cplusplus
}
#endif

#endif /* KXBERT_BATHTUB_FIT_H */
