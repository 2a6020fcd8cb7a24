/* A secure image for the security subsystem's map (platform types 1 to 3): code and vector table
   at 0x10000000 as on the board, data and stack in the subsystem's first SRAM bank (32 KiB at
   0x30000000). The other banks sit behind access control gates whose power domains start off:
   their first access is refused. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 0x001F0000
  RAM (rwx) : ORIGIN = 0x30000000, LENGTH = 0x00008000
}
INCLUDE sections.ld
