# Build helpers shared by every area.
#
# Precompiled headers (option QN_PCH): one header of the heavy system headers for the
# libraries and one for the test programs, each built once, on a stub target whose compile
# flags match those of its users (-fPIC for the libraries, -fPIE for the programs), and
# reused by every library or test program. They hold system headers only, so that they are
# not rebuilt when the project's own headers change; each source still includes what it uses.
set(QN_LIBRARY_PCH_HEADERS <string> <vector> <map> <memory> <mutex> <atomic> <functional>
    <algorithm> <sstream> <cstdint> <cstring> <cstdio>)
set(QN_TEST_PCH_HEADERS <gtest/gtest.h> <systemc> ${QN_LIBRARY_PCH_HEADERS} <thread> <chrono>)

function(qn_pch_holder name kind headers)
  set(stub ${CMAKE_BINARY_DIR}/${name}_stub.cpp)
  if(kind STREQUAL "EXECUTABLE")
    # SystemC provides main and calls sc_main.
    file(CONFIGURE OUTPUT ${stub} CONTENT "int sc_main(int, char**) { return 0; }\n")
    add_executable(${name} ${stub})
  else()
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Holds the precompiled header of the libraries.\n")
    add_library(${name} STATIC ${stub})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# qn_area_library(NAME [EXCLUDE regex...] [DEPS targets...])
#   One static library per area, made of every .cpp below the calling directory.
#   Headers are included from the project root: #include "runtime/host/HostSync.h".
function(qn_area_library name)
  cmake_parse_arguments(A "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(rx IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    if(QN_PCH)
      if(NOT TARGET qn_library_pch)
        qn_pch_holder(qn_library_pch LIBRARY "${QN_LIBRARY_PCH_HEADERS}")
      endif()
      target_precompile_headers(${name} REUSE_FROM qn_library_pch)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} SystemC::systemc Threads::Threads ${CMAKE_DL_LIBS})
    # Areas call each other in both directions (the engine uses components, components use
    # the host runtime); let the linker revisit the archives.
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} SystemC::systemc Threads::Threads ${CMAKE_DL_LIBS})
  endif()
endfunction()

# qn_add_tests(LIBS targets...)
#   Every test_*.cpp in the calling directory becomes one GoogleTest program,
#   test_<dir>_<name>, registered test by test with ctest. Each test runs in a process of its
#   own, so each gets a fresh SystemC kernel (the programs' sc_main runs the tests).
#   A file whose text holds a line "// ctest-labels: a;b" gets those ctest labels (label
#   "threads" marks the tests of the ThreadSanitizer run).
function(qn_add_tests)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" base ${base})
    set(exe test_${dir}_${base})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE qn_test_main ${A_LIBS} GTest::gmock GTest::gtest)
    set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
    if(QN_PCH)
      if(NOT TARGET qn_test_pch)
        qn_pch_holder(qn_test_pch EXECUTABLE "${QN_TEST_PCH_HEADERS}")
        target_link_libraries(qn_test_pch PRIVATE GTest::gmock GTest::gtest SystemC::systemc)
      endif()
      target_precompile_headers(${exe} REUSE_FROM qn_test_pch)
    endif()
    file(STRINGS ${src} label_line REGEX "^// ctest-labels: " LIMIT_COUNT 1)
    set(labels ${dir})
    if(label_line)
      string(REGEX REPLACE "^// ctest-labels: " "" extra "${label_line}")
      list(APPEND labels ${extra})
    endif()
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      TEST_LIST ${exe}_TESTS
      PROPERTIES ENVIRONMENT "SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1")
    # Labels are a list, which the discovery's PROPERTIES cannot carry: set them on the
    # discovered tests from an include file that ctest reads after the discovery's own.
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
    file(WRITE ${label_file}
      "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endforeach()
endfunction()
