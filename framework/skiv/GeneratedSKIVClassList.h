// The debug classes of the platform's generated components: one entry per component with what
// is particular to its debug target, the version text and the number of its "ETFR" register
// (its position in the register table: 0 where "ETFR" is the only register). The target name
// is the component's name.
//
// QN_GENERATED_SKIV_CLASSES(X) expands X(component, targetVersion, etfrRegister) for every
// class built from the common form; the RAM device, which adds its memory space, has its own
// entry QN_GENERATED_SKIV_RAM_DEVICE(X).
#pragma once

// Every component of the platform now takes its debug class from its own description; the
// list stays for a component that is not described.
#define QN_GENERATED_SKIV_CLASSES(X)

#define QN_GENERATED_SKIV_RAM_DEVICE(X) X(RAMDevice, "1.0", 0)
