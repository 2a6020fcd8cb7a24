/* Test firmware whose code pages are laid out by hand: everything in the 1 MiB of RAM at 0 as
   in link.ld, and the sections named .pages* from 0x81000 on, page-aligned (0x80000 holds the
   bench's scenario word). */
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
  .data : { . = ALIGN(4); *(.data*) . = ALIGN(4); } > RAM
  .bss : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > RAM
  end = .;
  _end = .;
  ASSERT(end <= 0x80000, "the image reaches the scenario word")
  .pages 0x81000 : { KEEP(*(.pages*)) } > RAM
  ASSERT(. <= 0xF0000, "the pages leave no room for the stack")
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
