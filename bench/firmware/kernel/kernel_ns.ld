/* The kernel bench's Non-secure port: as kernel.ld, in the RAM's Non-secure half from
   0x80000 (the Secure image runs from the RAM's Secure alias at 0x10000000). */
MEMORY { RAM (rwx) : ORIGIN = 0x00080000, LENGTH = 0x80000 }
ENTRY(_start)
SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    *(.text.start)
    *(.text*)
    KEEP(*(.init))
    KEEP(*(.fini))
    KEEP(*(.rodata.kern_pages))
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
  } > RAM
  .ARM.exidx : { *(.ARM.exidx*) } > RAM
  . = ALIGN(4096);
  __text_end = .;
  .data : { . = ALIGN(4); *(.data*) . = ALIGN(4); } > RAM
  . = ALIGN(4096);
  __bss_start__ = .;
  .shared (NOLOAD) : { *(.shared*) . = ALIGN(4096); } > RAM
  .bss : { *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > RAM
  end = .;
  _end = .;
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
