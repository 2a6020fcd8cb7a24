// Behaviour bodies of components of the first generated source file, over the state each
// component keeps. The components bind their port behaviours to these (with their own state and
// ports); the components themselves, their registers and parameters are declared elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

// ---- GPIO1_Connection_Test ----

struct GpioConnectionTestState {
    bool testEnable = false;  // "GPIO_test_enable"
    uint32_t gpio0Out = 0;
    uint32_t gpio1Out = 0;
    uint32_t selector = 0;  // 3 bits
};

// The line of GPIO1_ext_interrupt a selector drives: 1..3 lines 33..35, 4..7 lines 9..12;
// -1 for none.
int connectionTestInterruptLine(uint32_t selector);
// GPIO0_Out.setValue: the selector is bits 13..11 of the value.
void connectionTestGpio0OutSetValue(GpioConnectionTestState& state, uint32_t value);
// GPIO1_Out.setValue: then, with the test enabled, the selected line is driven from the bits of
// the value, bit 0 first: Clear for a clear bit, Set for a set one. `lines` is the port array.
void connectionTestGpio1OutSetValue(GpioConnectionTestState& state, uint32_t value,
                                    Signal_EA* lines, size_t lineCount);
// The same for the component's own lines, which are state signals.
void connectionTestGpio1OutSetValue(GpioConnectionTestState& state, uint32_t value,
                                    StateSignal_EA* lines, size_t lineCount);

// ---- GPIO_Port_Transfer ----

struct GpioPortTransferState {
    bool testEnable = false;  // "GPIO_test_enable"
    uint32_t gpioOut = 0;
};

// GPIO_Out.setValue: then, with the test enabled, element i of the 16-port array receives Set
// when bit i is set and Clear when it is clear (unconnected elements are skipped).
void portTransferGpioOutSetValue(GpioPortTransferState& state, uint32_t value,
                                 Signal_EA (&outPorts)[16]);

// ---- QUBIS_PeripheralProtectionController ----

// cfg_nonsec / cfg_ap setValue: every mapper whose bit changes is told its bus map changes,
// lowest bit first; then the mask is held.
void ppcConfigSetValue(uint32_t& heldMask, uint32_t value, PVBusMapperControl_EA (&mappers)[16]);

// ---- LabellerIdauSecurity ----

// The label of an IDAU region: 1 when its attribute word has bit 8 set and bit 9 clear.
uint32_t idauRegionLabel(uint32_t attributeWord);
// The remap decision for a page given the lookup's label and span (bytes from the page base to
// the region's end, 4096 when no region was consulted). A page inside one region is labelled:
// the low word of the user flags keeps bit 0 and carries the label in bit 1, bits 31..2 clear;
// true. A page cut by a region boundary is left alone (false): the caller hands it to the
// per-access intermediary and withdraws the page-wide decision.
bool idauLabelPage(pv::TransactionAttributes& attributes, uint32_t label, uint64_t span);

// ---- SchedulerThreadEvent ----

// control.notify: wakes the threads waiting on the component's thread signal. Before init has
// obtained the signal there is nobody to wake.
void schedulerThreadEventNotify(tq::v1_scheduler::ThreadSignal* signal);

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
