// The MemManage handler of the MPU benches' probes, as assembler text for a top-level __asm__
// of Thumb code: a task's read that the MPU refused (the probe's 16-bit load) is counted in
// `probe_faults` and skipped, and the MemManage status bits are cleared.
#ifndef PROBE_FAULT_H
#define PROBE_FAULT_H

#define PROBE_FAULT_HANDLER                    \
    "    .global memmanage_handler\n"          \
    "    .type memmanage_handler, %function\n" \
    "    .thumb_func\n"                        \
    "memmanage_handler:\n"                     \
    "    mrs r0, psp\n"                        \
    "    ldr r1, [r0, #24]\n"                  \
    "    adds r1, #2\n"                        \
    "    str r1, [r0, #24]\n"                  \
    "    ldr r1, =probe_faults\n"              \
    "    ldr r2, [r1]\n"                       \
    "    adds r2, #1\n"                        \
    "    str r2, [r1]\n"                       \
    "    ldr r1, =0xE000ED28\n"                \
    "    movs r2, #0xFF\n"                     \
    "    strb r2, [r1]\n"                      \
    "    bx lr\n"                              \
    "    .ltorg\n"

#endif
