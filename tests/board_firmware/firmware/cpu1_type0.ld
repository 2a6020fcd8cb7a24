/* The second processor's image on the board's own map: code and its vector table from
   0x10100000 (cpu1.INITVTOR_S), data, heap and stack in the second MiB of ssram2's secure alias,
   beside cpu0's; the last 4 KiB are left to the two processors' mailbox. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10100000, LENGTH = 0x000F0000
  RAM (rwx) : ORIGIN = 0x30100000, LENGTH = 0x000FF000
}
INCLUDE sections.ld
