/* As layout_apart.ld, the workload's globals from 0x30080140 instead: its globals and its stack
   begin and end inside the page at 0x30080000 (the MPU regions of layouts.c's LAYOUT_MPU_SMALL
   fit them at 32-byte granularity). */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 0x00100000
  RAM (rwx) : ORIGIN = 0x30080140, LENGTH = 0x0007FEC0
}
ENTRY(_start)
SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    *(.text.start)
    *(.text*)
    KEEP(*(.init))
    KEEP(*(.fini))
    *(.rodata*)
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(.fini_array*))
    __fini_array_end = .;
    . = ALIGN(4096);
    __hot_start = .;
    *(.hot)
  } > CODE
  .ARM.exidx : { *(.ARM.exidx*) } > CODE
  .data :
  {
    . = ALIGN(4);
    __data_start__ = .;
    *(.data*)
    . = ALIGN(4);
    __data_end__ = .;
  } > RAM AT > CODE
  __data_load__ = LOADADDR(.data);
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start__ = .;
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > RAM
  end = .;
  _end = .;
  /* The stack right above the globals. */
  __stack_top = ALIGN(__bss_end__ + 0x600, 8);
}
