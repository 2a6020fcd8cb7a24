/* A secure image on the board: code, read-only data and the vector table from 0x10000000 (the
   secure alias of ssram1), data, heap and stack in the first MiB of ssram2's secure alias at
   0x30000000, the secure entry veneers in a region of their own at the end of the code. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 0x001F0000
  VENEERS (rx) : ORIGIN = 0x101F0000, LENGTH = 0x00010000
  RAM (rwx) : ORIGIN = 0x30000000, LENGTH = 0x00100000
}
INCLUDE sections.ld
SECTIONS
{
  .gnu.sgstubs : ALIGN(32) { *(.gnu.sgstubs*) . = ALIGN(32); } > VENEERS
  __veneers_start__ = ORIGIN(VENEERS);
  __veneers_end__ = ORIGIN(VENEERS) + LENGTH(VENEERS);
}
