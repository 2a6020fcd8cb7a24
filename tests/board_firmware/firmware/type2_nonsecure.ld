/* A non-secure image on the board's security subsystem (platform type 2): code from 0x00200000
   as on the board's own map, data, heap and stack in the upper MiB of ssram2's non-secure alias
   at 0x28100000. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x00200000, LENGTH = 0x00100000
  RAM (rwx) : ORIGIN = 0x28100000, LENGTH = 0x00100000
}
INCLUDE sections.ld
