# cmake -DLIBRARY=lib.so -DNM=nm -DOUTPUT=imports.ld -P LibraryImports.cmake
#   Writes a linker script that names every symbol the shared library leaves undefined
#   (EXTERN), for the programs that load it: linked with it, a program takes in every object of
#   its archives that the library needs, and exports it (-rdynamic), so that the library's
#   references resolve to the program's own copy. The file is only rewritten when its text
#   changes, so that a relink of the library relinks the programs only when its needs change.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "name U" (weak references, "w", are left out: nothing needs to define them).
  if(line MATCHES "^([^ ]+) U")
    string(REGEX REPLACE "@.*" "" name "${CMAKE_MATCH_1}")
    list(APPEND names "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "/* Generated from the undefined symbols of ${LIBRARY}. */\n")
foreach(name IN LISTS names)
  string(APPEND text "EXTERN(${name})\n")
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
