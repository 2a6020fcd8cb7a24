/* The kernel bench: everything in the 1 MiB of RAM at 0, the code (and what it only reads) up
   to a page boundary, the initialised data, then the page the tasks share (zeroed with .bss),
   the kernel's data and the main stack at the top. */
MEMORY { RAM (rwx) : ORIGIN = 0x00000000, LENGTH = 1M }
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
