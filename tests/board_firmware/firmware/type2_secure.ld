/* A secure image on the board's security subsystem (platform type 2): code, the vector table and
   the secure entry veneers in ssram1's secure alias as on the board's own map, data, heap and
   stack in the lower MiB of ssram2's secure alias at 0x38000000 (the subsystem keeps
   0x30000000 for its own SRAM). */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 0x001F0000
  VENEERS (rx) : ORIGIN = 0x101F0000, LENGTH = 0x00010000
  RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 0x00100000
}
INCLUDE sections.ld
SECTIONS
{
  .gnu.sgstubs : ALIGN(32) { *(.gnu.sgstubs*) . = ALIGN(32); } > VENEERS
  __veneers_start__ = ORIGIN(VENEERS);
  __veneers_end__ = ORIGIN(VENEERS) + LENGTH(VENEERS);
}
