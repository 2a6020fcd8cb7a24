/* The second processor's image on the security subsystem (platform type 2): code and its vector
   table from 0x10100000 (INITSVTOR1), data, heap and stack in ssram3's secure alias at
   0x38200000, apart from cpu0's in ssram2; the last 4 KiB are left to the mailbox. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10100000, LENGTH = 0x000F0000
  RAM (rwx) : ORIGIN = 0x38200000, LENGTH = 0x000FF000
}
INCLUDE sections.ld
