/*
 * Exposes QSFP, SFP and XFP module control as C exports. Each maps the handle with
 * instanceNumberOf and forwards a lambda through forwardTo to one method of the Instance's
 * modules() object. The fallback handed to forwardTo follows each export's return type: false for
 * the three SFP status queries that return bool, and uint32_t{0} for the QSFP current monitor and
 * the XFP status, selection and power-down calls. Every other export uses uint8_t{0}. QSFP exports
 * take a port, except the block read and write, which take a device number, while SFP and XFP
 * exports take neither.
 */
#include <KXBert_API.h>

#include "api/instance_table.h"

using kxbert::forwardTo;
using kxbert::instanceNumberOf;
using kxbert::Instance;

extern "C" {

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetRegister(uint32_t instance, uint32_t port, uint16_t reg, uint16_t value) {
  // reg and value are 16 bits wide in the C signature, so no narrowing happens between the host
  // and qsfpSetRegister.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpSetRegister(port, reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetRegister(uint32_t instance, uint32_t port, uint16_t reg, uint16_t* value) {
  // value is passed on as a pointer rather than by value, unlike in the setter above, and the
  // export does not check it for null.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpGetRegister(port, reg, value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIQSFP_P3V3_Current_Monitor(uint32_t instance, int32_t port, double* value) {
  // port is signed int32_t here while the other QSFP exports take uint32_t, and its uint32_t{0}
  // fallback differs from their uint8_t{0}.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.modules().qsfpSupplyCurrent(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODPRS(uint32_t instance, uint32_t port, uint8_t* state) {
  // state is a pointer here and in APIQSFP_IntL, but a plain uint8_t in the LPMODE, RESET and
  // MODSEL setters.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpPresent(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_LPMODE(uint32_t instance, uint32_t port, uint8_t state) {
  // state is an 8-bit parameter, so any wider value the host holds is reduced to 8 bits by the C
  // call itself, before qsfpLowPowerMode sees it.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpLowPowerMode(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_RESET(uint32_t instance, uint32_t port, uint8_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpReset(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_MODSEL(uint32_t instance, uint32_t port, uint8_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpSelect(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_IntL(uint32_t instance, uint32_t port, uint8_t* state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpInterrupt(port, state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_GetVCC(uint32_t instance, uint32_t port, double* value) {
  // The three supply readings differ only in the modules() method they reach: qsfpSupplyVolts,
  // qsfpTransmitterSupplyVolts or qsfpReceiverSupplyVolts.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpSupplyVolts(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCTX(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpTransmitterSupplyVolts(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_VCCRX(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpReceiverSupplyVolts(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_temperature(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpTemperature(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_TX_Current(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpTransmitterCurrent(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Get_RX_Current(uint32_t instance, uint32_t port, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpReceiverCurrent(port, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_SetPower(uint32_t instance, uint32_t port, uint32_t setting) {
  // setting is a uint32_t, wider than the uint8_t state the other QSFP control exports take.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpSetPower(port, setting); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Write(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                      const uint8_t* data) {
  // device takes the place of port here; length is a uint8_t, so it can be at most 255, and data
  // is a pointer to const handed to qsfpBlockWrite as given.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpBlockWrite(device, length, reg, data); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIQSFP_Block_Read(uint32_t instance, uint32_t device, uint8_t length, uint8_t reg,
                                                     uint8_t* data) {
  // data is writable here, unlike in the block write, and nothing in this export ties length to
  // the size of data.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().qsfpBlockRead(device, length, reg, data); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_ReadSlaveAddress(uint32_t instance, uint32_t* address) {
  // The C name says SlaveAddress but the lambda calls sfpReadDeviceAddress; the address pointer
  // passes through unchanged.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpReadDeviceAddress(address); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetSlaveAddress(uint32_t instance, uint32_t address) {
  // address is a plain uint32_t, and the export does not narrow or check it before
  // sfpSetDeviceAddress.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpSetDeviceAddress(address); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value) {
  // SFP register calls take no port, only reg and value, both 16 bits wide in the C signature.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpSetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpGetRegister(reg, value); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_TXFaultStatus(uint32_t instance) {
  // Returns bool, so the fallback is false rather than a typed zero; the lambda captures nothing
  // because the call takes only the handle.
  return forwardTo(instanceNumberOf(instance), false,
                   [](Instance& api) { return api.modules().sfpTransmitterFault(); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_RXLOSStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), false, [](Instance& api) { return api.modules().sfpLossOfSignal(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_TXDisable(uint32_t instance, uint32_t state) {
  // state arrives as uint32_t, and the export adds no range check before sfpTransmitterDisable.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpTransmitterDisable(state); });
}

KXBERT_EXPORT bool KXBERT_CALL APISFP_ModulePresent(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), false,
                   [](Instance& api) { return api.modules().sfpPresent(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS0RateSelect(uint32_t instance, uint32_t state) {
  // RS0 and RS1 go to separate methods, sfpRateSelect0 and sfpRateSelect1, each taking the state
  // as the host gave it.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpRateSelect0(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_RS1RateSelect(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpRateSelect1(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetTemperature(uint32_t instance, double* value) {
  // SFP readings take one double pointer and no port, unlike the QSFP readings above.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpTemperature(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetVolt_sens(uint32_t instance, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpVolts(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APISFP_GetCurrent_sens(uint32_t instance, double* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().sfpCurrent(value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_SetRegister(uint32_t instance, uint16_t reg, uint16_t value) {
  // XFP register access mirrors the SFP pair: no port, with reg and value 16 bits wide.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().xfpSetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetRegister(uint32_t instance, uint16_t reg, uint16_t* value) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().xfpGetRegister(reg, value); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_Interrupt(uint32_t instance, uint16_t value) {
  // value is a uint16_t passed by value, not a pointer, so xfpInterrupt receives it as input from
  // the host.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().xfpInterrupt(value); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_RXLOSStatus(uint32_t instance) {
  // The XFP status queries return uint32_t with a uint32_t{0} fallback, where the matching SFP
  // queries return bool with false.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.modules().xfpLossOfSignal(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_TXFaultStatus(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.modules().xfpTransmitterFault(); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModulePresent(uint32_t instance) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [](Instance& api) { return api.modules().xfpPresent(); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_TXDisable(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().xfpTransmitterDisable(state); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_ModuleSelection(uint32_t instance, uint32_t state) {
  // Selection and power-down return uint32_t while the XFP transmitter disable above returns
  // uint8_t, so each fallback follows its own export.
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.modules().xfpSelect(state); });
}

KXBERT_EXPORT uint32_t KXBERT_CALL APIXFP_PowerDown(uint32_t instance, uint32_t state) {
  return forwardTo(instanceNumberOf(instance), uint32_t{0},
                   [&](Instance& api) { return api.modules().xfpPowerDown(state); });
}

KXBERT_EXPORT uint8_t KXBERT_CALL APIXFP_GetVolt_sens(uint32_t instance, uint32_t setting, double* value) {
  // Unlike the SFP voltage reading, this one also takes a setting, which xfpVolts receives along
  // with the pointer.
  return forwardTo(instanceNumberOf(instance), uint8_t{0},
                   [&](Instance& api) { return api.modules().xfpVolts(setting, value); });
}

}  // extern "C"
