/* The scheduler's Non-secure image: code and data from 0x00080000 (one MPU region from
   __text_start to __ram_end), the threads' stacks in a block of their own above it, the
   handlers' stack at the top of the RAM. */
MEMORY {
  RAM (rwx) : ORIGIN = 0x00080000, LENGTH = 0x70000
  STACKS (rw) : ORIGIN = 0x000F0000, LENGTH = 0x8000
}
ENTRY(ns_reset)
SECTIONS
{
  .text : { __text_start = .; KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > RAM
  .data : { . = ALIGN(4); *(.data*) . = ALIGN(4); } > RAM
  .bss : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > RAM
  . = ALIGN(32);
  __ram_end = .;
  .stacks (NOLOAD) : ALIGN(32) { *(.stacks) } > STACKS
  __stack_top = 0x00100000;
}
