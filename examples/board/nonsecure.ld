/* A non-secure image on the board: code and its vector table from 0x00200000 (the upper half of
   ssram1's non-secure alias), data, heap and stack from 0x20200000 (ssram2's non-secure alias,
   above the secure image's data). */
MEMORY
{
  CODE (rx) : ORIGIN = 0x00200000, LENGTH = 0x00100000
  RAM (rwx) : ORIGIN = 0x20200000, LENGTH = 0x00100000
}
INCLUDE sections.ld
