/* The Secure image of the kernel bench's Non-secure port: code and data from 0x10000000 (the
   RAM seen through its Secure alias), its entry veneers in a non-secure-callable block of
   their own, the stack below 0x10040000. */
MEMORY {
  S (rwx) : ORIGIN = 0x10000000, LENGTH = 0x30000
  NSC (rx) : ORIGIN = 0x10030000, LENGTH = 0x1000
}
ENTRY(s_reset)
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > S
  .data : { . = ALIGN(4); *(.data*) . = ALIGN(4); } > S
  .bss : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > S
  .gnu.sgstubs : ALIGN(32) { __sg_veneers = .; *(.gnu.sgstubs*) } > NSC
  __sg_start = ORIGIN(NSC);
  __sg_end = ORIGIN(NSC) + LENGTH(NSC);
  __stack_top = 0x10040000;
}
