# Firmware for the simulated processors, built by the arm-none-eabi cross toolchain.
#
# QN_ARM_FOUND is true when the compiler and the binary tools are there; without them no
# firmware rule is made and the callers say what they leave out.
find_program(QN_ARM_GCC arm-none-eabi-gcc)
find_program(QN_ARM_AS arm-none-eabi-as)
find_program(QN_ARM_OBJCOPY arm-none-eabi-objcopy)
find_program(QN_ARM_OBJDUMP arm-none-eabi-objdump)
if(QN_ARM_GCC AND QN_ARM_AS AND QN_ARM_OBJCOPY)
  set(QN_ARM_FOUND TRUE)
else()
  set(QN_ARM_FOUND FALSE)
endif()

# The flags most C firmware is built with: the main profile, Thumb, no floating-point unit,
# optimised with debug information, unused code dropped.
set(QN_ARM_C_FLAGS -march=armv8-m.main -mthumb -mfloat-abi=soft -O2 -g -Wall
    -ffunction-sections -fdata-sections -Wl,--gc-sections)

# The board's start-up code, system calls and link scripts (examples/board/): the same for the
# example firmware and the board's test images.
set(QN_BOARD_FIRMWARE_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples/board)
get_filename_component(QN_BOARD_FIRMWARE_DIR ${QN_BOARD_FIRMWARE_DIR} ABSOLUTE)
set(QN_BOARD_STARTUP ${QN_BOARD_FIRMWARE_DIR}/startup.c ${QN_BOARD_FIRMWARE_DIR}/syscalls.c)
set(QN_BOARD_DEPENDS ${QN_BOARD_FIRMWARE_DIR}/board.h ${QN_BOARD_FIRMWARE_DIR}/sections.ld)
# The C library's small variant; the link scripts include sections.ld from the same folder.
set(QN_BOARD_C_FLAGS ${QN_ARM_C_FLAGS} --specs=nano.specs -nostartfiles
    -I${QN_BOARD_FIRMWARE_DIR} -L${QN_BOARD_FIRMWARE_DIR})

# qn_arm_firmware(<elf> SOURCES <files...> [FLAGS <flags...>] [LINK_SCRIPT <file>]
#                 [LIBS <libs...>] [DEPENDS <files...>] [OUTPUTS <files...>]
#                 [LIST <variable>] [TARGET <name>] [COMMENT <text>])
#   One image: <elf> compiled and linked from SOURCES in one compiler call. OUTPUTS names other
#   files the call writes (an import library of secure entry veneers, say); LIST appends <elf>
#   to a variable of the caller; TARGET makes a target of its own, built by default.
function(qn_arm_firmware elf)
  cmake_parse_arguments(FW "" "LINK_SCRIPT;LIST;TARGET;COMMENT"
                        "SOURCES;FLAGS;LIBS;DEPENDS;OUTPUTS" ${ARGN})
  get_filename_component(dir ${elf} DIRECTORY)
  get_filename_component(name ${elf} NAME)
  set(script)
  if(FW_LINK_SCRIPT)
    set(script -T ${FW_LINK_SCRIPT})
  endif()
  if(NOT FW_COMMENT)
    set(FW_COMMENT "Building firmware ${name}")
  endif()
  add_custom_command(
    OUTPUT ${elf} ${FW_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${QN_ARM_GCC} ${FW_FLAGS} ${script} -o ${elf} ${FW_SOURCES} ${FW_LIBS}
    DEPENDS ${FW_SOURCES} ${FW_LINK_SCRIPT} ${FW_DEPENDS}
    COMMENT "${FW_COMMENT}"
    VERBATIM)
  if(FW_LIST)
    set(${FW_LIST} ${${FW_LIST}} ${elf} PARENT_SCOPE)
  endif()
  if(FW_TARGET)
    add_custom_target(${FW_TARGET} ALL DEPENDS ${elf})
  endif()
endfunction()

# qn_board_firmware(<elf> SOURCES <files...> [NONSECURE] [FP] [FLAGS <extra flags...>]
#                   [any option of qn_arm_firmware])
#   An image for the board: the sources with the board's start-up code and system calls, linked
#   by secure.ld (code at 0x10000000, data at 0x30000000) or, with NONSECURE, by nonsecure.ld
#   (code at 0x00200000, data at 0x20200000, the non-secure aliases of the peripherals). FP builds
#   for the DSP extension and the floating-point unit, floats passed in its registers (the C
#   library of that variant; the start-up code turns the unit on). LINK_SCRIPT <file> links by
#   another script (one that includes sections.ld, say) instead.
function(qn_board_firmware elf)
  cmake_parse_arguments(BF "NONSECURE;FP" "LIST;LINK_SCRIPT" "SOURCES;FLAGS;DEPENDS" ${ARGN})
  set(flags ${QN_BOARD_C_FLAGS})
  if(BF_FP)
    # One architecture and one float ABI on the command line, or the C library's variant is
    # not found.
    list(REMOVE_ITEM flags -march=armv8-m.main -mfloat-abi=soft)
    list(PREPEND flags -march=armv8-m.main+dsp -mfloat-abi=hard -mfpu=fpv5-sp-d16)
  endif()
  if(BF_NONSECURE)
    set(script ${QN_BOARD_FIRMWARE_DIR}/nonsecure.ld)
    set(state -DBOARD_NONSECURE)
  else()
    set(script ${QN_BOARD_FIRMWARE_DIR}/secure.ld)
    set(state)
  endif()
  if(BF_LINK_SCRIPT)
    set(script ${BF_LINK_SCRIPT})
  endif()
  qn_arm_firmware(${elf} FLAGS ${flags} ${state} ${BF_FLAGS} LINK_SCRIPT ${script}
                  SOURCES ${BF_SOURCES} ${QN_BOARD_STARTUP}
                  DEPENDS ${QN_BOARD_DEPENDS} ${BF_DEPENDS} ${BF_UNPARSED_ARGUMENTS}
                  LIST list)
  if(BF_LIST)
    set(${BF_LIST} ${${BF_LIST}} ${elf} PARENT_SCOPE)
  endif()
endfunction()
