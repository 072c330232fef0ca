/*
 * Exposes line-rate configuration and calibration as C exports. Every export here maps the handle
 * with instanceNumberOf, goes through forwardWholeTo and returns its uint32_t result. All but two
 * call the Instance's rates() object; the divider-calibration read goes to receiver() and the
 * restore-all call to restorer(). Block numbers and the two 79B rate values are narrowed to
 * uint16_t on the way in.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardWholeTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint32_t KXBERT_CALL APIReadAvogoDividerCalibration(uint32_t instance, uint32_t block, double lineRate) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // block is cast to uint16_t, which keeps its low 16 bits, so block 65537 reaches
    // readDividerCalibration as 1.
    return api.receiver().readDividerCalibration(static_cast<uint16_t>(block), lineRate);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration(uint32_t instance, double lineRate, uint32_t clockSource) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.rates().configure(lineRate, clockSource); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration79EVB(uint32_t instance, double lineRate,
                                                                 uint32_t clockSource) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.rates().configure79Evb(lineRate, clockSource); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APISaveLineRatetoFW(uint32_t instance, uint32_t block, double lineRate) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // saveLineRateToBoard receives the low 16 bits of block and lineRate as given.
    return api.rates().saveLineRateToBoard(static_cast<uint16_t>(block), lineRate);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_VCOCalibration(uint32_t instance, double lineRate,
                                                                           uint32_t block) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // lineRate comes before block in this call, and block is narrowed like the others, so 70000
    // arrives as 4464.
    return api.rates().configureVcoCalibration(lineRate, static_cast<uint16_t>(block));
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert1B(uint32_t instance, double lineRate,
                                                                  uint32_t clockSource) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.rates().configure1B(lineRate, clockSource); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APITDALineRateConfigurationBert1B(uint32_t instance, double lineRate,
                                                                     uint32_t clockSource, double* Fin_Bert,
                                                                     double* Fout_BERT, double* Fin_DSO,
                                                                     double* Fout_DSO) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // The four frequency pointers are handed on in the order Fin_Bert, Fout_BERT, Fin_DSO,
    // Fout_DSO; the export does not check their order or whether they are null.
    return api.rates().configure1BWithPlan(lineRate, clockSource, Fin_Bert, Fout_BERT, Fin_DSO, Fout_DSO);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_04(uint32_t instance, double lineRate, uint32_t a1,
                                                               uint32_t a2, uint32_t a3, uint32_t a4,
                                                               uint32_t clockSource, uint32_t a6, uint32_t a7) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // a1 to a4, a6 and a7 pass to configure04 in position; there is no a5 parameter, and
    // clockSource fills the slot between a4 and a6.
    return api.rates().configure04(lineRate, a1, a2, a3, a4, clockSource, a6, a7);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert79B(uint32_t instance, int32_t pair, double rateA,
                                                                   double rateB, uint32_t clockSource,
                                                                   uint32_t rateValueA, uint32_t rateValueB) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // rateValueA and rateValueB arrive as uint32_t but are cast to uint16_t, so 70000 becomes 4464
    // while 65535 passes unchanged.
    return api.rates().configure79B(pair, rateA, rateB, clockSource, static_cast<uint16_t>(rateValueA),
                                    static_cast<uint16_t>(rateValueB));
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfiguration_8475(uint32_t instance, double rateLow, double rateHigh) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [&](Instance& api) { return api.rates().configure8475(rateLow, rateHigh); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APILineRateConfigurationBert79Brv2(uint32_t instance, int32_t pair, double rateA,
                                                                      double rateB, uint32_t clockSource,
                                                                      uint32_t setting) {
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0}, [&](Instance& api) {
    // Unlike configure79B, the rv2 variant receives setting as the full uint32_t, with no
    // narrowing.
    return api.rates().configure79Brv2(pair, rateA, rateB, clockSource, setting);
  });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIRestoreAllConfig(uint32_t instance) {
  // Takes only the handle, so the lambda captures nothing.
  return forwardWholeTo(instanceNumberOf(instance), uint32_t{0},
                        [](Instance& api) { return api.restorer().restoreAll(); });
}

}  // extern "C"
