// The debug classes of the platform's generated components: one entry per component with what
// is particular to its debug target, the version text and the number of its "ETFR" register
// (1 where the register table also holds the component's own registers, 0 where "ETFR" is
// its only register). The target name is the component's name.
//
// QN_GENERATED_SKIV_CLASSES(X) expands X(component, targetVersion, etfrRegister) for every
// class built from the common form; the RAM device, which adds its memory space, has its own
// entry QN_GENERATED_SKIV_RAM_DEVICE(X).
#pragma once

#define QN_GENERATED_SKIV_CLASSES(X)                      \
    X(NUBRA_DualTimer, "11.8.59", 1)                      \
    X(NUBRA_Timer, "11.8.59", 1)                          \
    X(NUBRA_UART, "11.8.59", 1)                           \
    X(NUBRA_Watchdog, "11.8.59", 1)                       \
    X(FPGA_SysCtrl, "11.8.59", 1)                         \
    X(KDR_TQB2_QXEv8M_QKT, "", 0)                         \
    X(KDR_TQB2, "11.8.59", 0)                             \
    X(GPIO1_Connection_Test, "1.0", 0)                    \
    X(GPIO_Connection_Test, "11.8.59", 0)                 \
    X(GPIO_Port_Transfer, "1.0", 0)                       \
    X(QUBIS_AccessControlGate, "11.8.59", 0)              \
    X(QUBIS_CPUIdentity, "11.8.59", 1)                    \
    X(QUBIS_MemoryProtectionController, "11.8.59", 1)     \
    X(QUBIS_MessageHandlingUnit, "11.8.59", 1)            \
    X(QUBIS_PeripheralProtectionController, "11.8.59", 0) \
    X(QUBIS_SystemControl, "11.8.59", 1)                  \
    X(QUBIS_SystemInfo, "11.8.59", 1)                     \
    X(LabellerIdauSecurity, "11.8.59", 0)                 \
    X(TQB2_Audio, "11.8.59", 0)                           \
    X(TQB2_LCD, "11.8.59", 0)                             \
    X(TQB2_SecureCtrl, "11.8.59", 1)                      \
    X(TQB2_TouchScreen, "1.0", 1)                         \
    X(TQB2_VGA, "11.8.59", 0)                             \
    X(TQB2_Visualisation, "11.8.59", 0)                   \
    X(SQ417_SSP_TQB2, "11.8.59", 1)                       \
    X(SQ558_DMAC, "11.8.59", 1)                           \
    X(PVBusExclusiveSquasher, "11.8.59", 0)               \
    X(PVBusRouter, "11.8.59", 0)                          \
    X(KTX700, "unreleased", 0)                            \
    X(PELTA_DualTimer, "11.8.59", 0)                      \
    X(SecurityModifier, "11.8.59", 0)                     \
    X(SignalRouter, "0.0.2479", 0)

#define QN_GENERATED_SKIV_RAM_DEVICE(X) X(RAMDevice, "1.0", 0)
