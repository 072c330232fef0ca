#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::KXBert_API;

extern "C" {

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetRegister(uint32_t instance, uint32_t port, uint16_t reg, uint16_t value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_SetRegister(port, reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetRegister(uint32_t instance, uint32_t port, uint16_t reg, uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_GetRegister(port, reg, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIQSFP_P3V3_Current_Monitor(uint32_t instance, int32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_P3V3_Current_Monitor(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODPRS(uint32_t instance, uint32_t port, uint8_t* state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_MODPRS(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_LPMODE(uint32_t instance, uint32_t port, uint8_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_LPMODE(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_RESET(uint32_t instance, uint32_t port, uint8_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_RESET(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODSEL(uint32_t instance, uint32_t port, uint8_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_MODSEL(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_IntL(uint32_t instance, uint32_t port, uint8_t* state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_IntL(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetVCC(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_GetVCC(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCTX(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Get_VCCTX(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCRX(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Get_VCCRX(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_temperature(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Get_temperature(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_TX_Current(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Get_TX_Current(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_RX_Current(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Get_RX_Current(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetPower(uint32_t instance, uint32_t port, uint32_t setting) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_SetPower(port, setting); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Write(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                      const uint8_t* data) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Block_Write(device, length, reg, data); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Read(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                     uint8_t* data) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIQSFP_Block_Read(device, length, reg, data); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_ReadSlaveAddress(uint32_t instance, uint32_t* address) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_ReadSlaveAddress(address); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetSlaveAddress(uint32_t instance, uint32_t address) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_SetSlaveAddress(address); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_SetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_GetRegister(reg, value); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_TXFaultStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), false, [](KXBert_API& api) { return api.APISFP_TXFaultStatus(); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_RXLOSStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), false, [](KXBert_API& api) { return api.APISFP_RXLOSStatus(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_TXDisable(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_TXDisable(state); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_ModulePresent(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), false, [](KXBert_API& api) { return api.APISFP_ModulePresent(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS0RateSelect(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_RS0RateSelect(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS1RateSelect(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_RS1RateSelect(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetTemperature(uint32_t instance, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_GetTemperature(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetVolt_sens(uint32_t instance, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_GetVolt_sens(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetCurrent_sens(uint32_t instance, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APISFP_GetCurrent_sens(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_SetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_GetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_Interrupt(uint32_t instance, uint16_t value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_Interrupt(value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_RXLOSStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [](KXBert_API& api) { return api.APIXFP_RXLOSStatus(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_TXFaultStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [](KXBert_API& api) { return api.APIXFP_TXFaultStatus(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModulePresent(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0}, [](KXBert_API& api) { return api.APIXFP_ModulePresent(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_TXDisable(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_TXDisable(state); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModuleSelection(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_ModuleSelection(state); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_PowerDown(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_PowerDown(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetVolt_sens(uint32_t instance, uint32_t setting, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](KXBert_API& api) { return api.APIXFP_GetVolt_sens(setting, value); });
}

}  // extern "C"
