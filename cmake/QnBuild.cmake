# Build helpers shared by every area.
#
# Precompiled headers (option QN_PCH): one header of the heavy system headers for the
# libraries and one for the test programs, each built once, on a stub target whose compile
# flags match those of its users (-fPIC for the libraries, -fPIE for the programs), and
# reused by every library or test program. The libraries' holds system headers only, so that
# it is not rebuilt when the project's own headers change; the test programs' and the
# benchmarks' hold the framework's headers too (below, and bench/CMakeLists.txt). Each source
# still includes what it uses.
set(QN_LIBRARY_PCH_HEADERS <string> <vector> <map> <memory> <mutex> <atomic> <functional>
    <algorithm> <sstream> <cstdint> <cstring> <cstdio>)
set(QN_TEST_PCH_HEADERS <gtest/gtest.h> <systemc> ${QN_LIBRARY_PCH_HEADERS} <thread> <chrono>)
# In the clang build the test programs' header holds the framework's headers too, which most
# test sources include (by the path from the project root, so that its text is the same in every
# checkout): they are parsed, and their templates instantiated, once instead of once per test
# source (a test unity source compiled in 20-30% less time). A change of one of them makes every
# test source again. g++ loads a precompiled header whole: its builds keep the system headers'.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND QN_TEST_PCH_HEADERS [["tests/bus_bench/BusBench.h"]]
       [["framework/scaffold/GeneratedComponent.h"]] [["framework/skiv/SKIVBase.h"]]
       [["framework/tq/component/Component.h"]] [["runtime/SchedulerMapping.h"]])
endif()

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
  if(qn_ccache)
    # The holder's compiles are cached by their absolute paths and write the checksum that
    # the compiles using the header are cached by (cmake/support/pch-sum.sh).
    set_target_properties(${name} PROPERTIES
      CXX_COMPILER_LAUNCHER "${QN_ENV_PROGRAM};${qn_ccache_env};sh;${PROJECT_SOURCE_DIR}/cmake/support/pch-sum.sh;${PROJECT_SOURCE_DIR};${CCACHE_PROGRAM}")
  endif()
endfunction()

# The libraries above the framework's own core (those of the bus framework, which build on
# the component and debug-interface frameworks, and of the models, debug servers and run-time
# above them) share, in the clang build, a precompiled header of the framework's headers too,
# which nearly all their sources include (by the path from the project root). g++ loads a
# precompiled header whole, and the optimised build keeps the system headers' one.
set(QN_FRAMEWORK_PCH_HEADERS ${QN_LIBRARY_PCH_HEADERS} [["framework/tq/component/Component.h"]]
    [["framework/skiv/SKIVBase.h"]] [["framework/pv/bus/PVConnectorInstances.h"]]
    [["framework/pv/master/BusMaster.h"]] [["framework/pv/slave/BusSlave.h"]])
set(qn_framework_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(qn_framework_pch_default ON)
endif()
option(QN_FRAMEWORK_PCH "Precompile the framework's headers for the libraries above it"
       ${qn_framework_pch_default})

# qn_library_pch(NAME DEPS out_var)
#   Names in out_var the precompiled header's holder for library NAME of dependencies DEPS,
#   made at its first use.
function(qn_library_pch name deps out_var)
  set(pch qn_library_pch)
  set(headers "${QN_LIBRARY_PCH_HEADERS}")
  if(QN_FRAMEWORK_PCH AND (name STREQUAL "qn_pv" OR "${deps}" MATCHES "(^|;)qn_(pv|models|scaffold|orvi|engine)(;|$)"))
    set(pch qn_framework_pch)
    set(headers "${QN_FRAMEWORK_PCH_HEADERS}")
  endif()
  set(optimised OFF)
  if(QN_SANITIZE MATCHES "address" AND name IN_LIST QN_SANITIZE_OPTIMISED_LIBRARIES)
    string(REPLACE "_pch" "_optimised_pch" pch ${pch})
    set(optimised ON)
  endif()
  if(NOT TARGET ${pch})
    qn_pch_holder(${pch} LIBRARY "${headers}")
    target_include_directories(${pch} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${pch} PRIVATE SystemC::systemc)
    # A precompiled header serves only compiles of its own optimisation level.
    if(optimised)
      target_compile_options(${pch} PRIVATE ${QN_SANITIZE_OPTIMISATION})
    endif()
  endif()
  set(${out_var} ${pch} PARENT_SCOPE)
endfunction()

# qn_area_library(NAME [EXCLUDE regex...] [DEPS targets...])
#   One static library per area, made of every .cpp below the calling directory.
#   Headers are included from the project root: #include "host/HostSync.h".
#   In the address sanitizer's build a library named in QN_SANITIZE_OPTIMISED_LIBRARIES is
#   compiled with QN_SANITIZE_OPTIMISATION, and shares a precompiled header made so.
function(qn_area_library name)
  cmake_parse_arguments(A "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(rx IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    if(QN_SANITIZE MATCHES "address" AND name IN_LIST QN_SANITIZE_OPTIMISED_LIBRARIES)
      target_compile_options(${name} PRIVATE ${QN_SANITIZE_OPTIMISATION})
    endif()
    if(QN_PCH)
      qn_library_pch(${name} "${A_DEPS}" pch)
      target_precompile_headers(${name} REUSE_FROM ${pch})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} SystemC::systemc Threads::Threads ${CMAKE_DL_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} SystemC::systemc Threads::Threads ${CMAKE_DL_LIBS})
  endif()
endfunction()

# The test programs' precompiled header (a program's compile flags: -fPIE; a test support
# library is compiled the same way so that it can share it).
function(qn_reuse_test_pch target)
  if(QN_PCH)
    if(NOT TARGET qn_test_pch)
      qn_pch_holder(qn_test_pch EXECUTABLE "${QN_TEST_PCH_HEADERS}")
      target_link_libraries(qn_test_pch PRIVATE GTest::gmock GTest::gtest SystemC::systemc)
      target_include_directories(qn_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
    endif()
    target_precompile_headers(${target} REUSE_FROM qn_test_pch)
  endif()
endfunction()

# Test files per unity source: twelve (two batches of six as one took 0.65-1.0 of the time of
# both: the test framework's, the standard library's and the framework's code that every file
# instantiates is generated once), six in the cache areas named here (the cache bench's test
# files define the same names in anonymous namespaces).
set(QN_UNITY_SMALL_BATCH_AREAS cache cache_bench)

# qn_unity_sources(exe out_var sources...)
#   Writes the unity sources of a test program, twelve test files each, into its build folder and
#   names them in out_var; the test files themselves stay in the program as headers only. Each
#   unity source includes its files by their path from the project root (which every test
#   program has on its include path), so that its text is the same in every checkout and a fresh
#   clone elsewhere finds its compiles in the compiler cache. A file is only rewritten when its
#   text changes.
function(qn_unity_sources exe out_var)
  set(batch_size 12)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(area IN_LIST QN_UNITY_SMALL_BATCH_AREAS)
    set(batch_size 6)
  endif()
  list(LENGTH ARGN total)
  set(outputs)
  set(text "")
  set(position 0)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR position "${position} + 1")
    math(EXPR in_batch "${position} % ${batch_size}")
    if(in_batch EQUAL 0 OR position EQUAL total)
      list(LENGTH outputs index)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_unity/unity_${index}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
      list(APPEND outputs ${out})
      set(text "")
    endif()
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# qn_add_tests([UNITY] [SUPPORT sources...] LIBS targets...)
#   The test_*.cpp files of the calling directory become GoogleTest programs, registered test by
#   test with ctest. Each test runs in a process of its own, so each gets a fresh SystemC kernel
#   (the programs' sc_main runs the tests).
#   A file whose text holds a line "// ctest-labels: a;b" gets those ctest labels (label
#   "threads" marks the tests of the ThreadSanitizer run).
#   Without UNITY each file is a program of its own, test_<dir>_<name>. With UNITY the files
#   with the same labels form one program, test_<dir> (test_<dir>_<labels> for labelled ones),
#   compiled as a unity build: the code that every test file instantiates (the test framework's,
#   the standard library's, the framework's templates) is then generated once per batch of
#   files instead of once per file. The files of such an area must not define the same name
#   twice, in anonymous namespaces too.
#   Either way the variable qn_test_<name> names, in the caller's scope, the program that
#   test_<name>.cpp is part of (for compile definitions and dependencies).
#   SUPPORT sources...: the area's test benches, fixtures and doubles, compiled once into
#   the static library qn_test_support_<dir> that every test program of the area links.
#   An area whose files include another area's support ("tests/<area>/...") links that
#   area's support library too, when it has one (the includes are read at configure time).
function(qn_add_tests)
  cmake_parse_arguments(A "UNITY" "" "LIBS;SUPPORT" ${ARGN})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB area_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(other_support)
  foreach(f IN LISTS area_files)
    file(STRINGS ${f} includes REGEX "^#include \"tests/[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"tests/([A-Za-z0-9_]+)/.*" "\\1" other "${line}")
      if(NOT other STREQUAL dir)
        # Evaluated at generation: the other area may be configured later.
        list(APPEND other_support "$<TARGET_NAME_IF_EXISTS:qn_test_support_${other}>")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES other_support)
  set(support_lib)
  if(A_SUPPORT)
    set(support_lib qn_test_support_${dir})
    add_library(${support_lib} STATIC ${A_SUPPORT})
    # Only programs link it: compiled as program code (-fPIE), which the test PCH expects.
    set_target_properties(${support_lib} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${support_lib} PRIVATE -fPIE)
    target_link_libraries(${support_lib} PUBLIC ${other_support} qn_test_main ${A_LIBS}
                                                GTest::gmock GTest::gtest)
    qn_reuse_test_pch(${support_lib})
  endif()
  # Programs: one per file, or one per label set.
  set(programs)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" base ${base})
    file(STRINGS ${src} label_line REGEX "^// ctest-labels: " LIMIT_COUNT 1)
    set(extra)
    if(label_line)
      string(REGEX REPLACE "^// ctest-labels: " "" extra "${label_line}")
    endif()
    if(A_UNITY)
      set(exe test_${dir})
      if(extra)
        string(REGEX REPLACE "[^A-Za-z0-9]+" "_" suffix "${extra}")
        set(exe test_${dir}_${suffix})
      endif()
    else()
      set(exe test_${dir}_${base})
    endif()
    if(NOT exe IN_LIST programs)
      list(APPEND programs ${exe})
      set(${exe}_sources)
      set(${exe}_labels ${dir} ${extra})
    endif()
    list(APPEND ${exe}_sources ${src})
    set(qn_test_${base} ${exe} PARENT_SCOPE)
  endforeach()
  foreach(exe IN LISTS programs)
    if(A_UNITY)
      qn_unity_sources(${exe} unity_sources ${${exe}_sources})
      add_executable(${exe} ${unity_sources} ${${exe}_sources})
    else()
      add_executable(${exe} ${${exe}_sources})
    endif()
    target_link_libraries(${exe} PRIVATE ${support_lib} ${other_support} qn_test_main ${A_LIBS}
                                         GTest::gmock GTest::gtest)
    set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
    if(A_UNITY)
      # In a unity source every test file counts as an included file, so the compiler takes a
      # fixture of a file's anonymous namespace for one of a header's.
      target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    qn_reuse_test_pch(${exe})
    set(labels ${${exe}_labels})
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

# qn_link_every_component(program...)
#   Links every object of the models library into the programs: its components register
#   their descriptions from static initialisers, which a program that names none of them would
#   otherwise drop. For the checks that go over every described component.
function(qn_link_every_component)
  foreach(exe IN LISTS ARGN)
    add_dependencies(${exe} qn_models)
    target_link_options(${exe} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:qn_models>"
                                       "LINKER:--no-whole-archive")
  endforeach()
endfunction()

# qn_uses_core_model_library(program...)
#   For the programs that load the core-model library "zyljxmodel.so": the library takes the
#   framework from the program that loads it (coremodel/library/CMakeLists.txt), so each such
#   program links every object the library needs (the linker script of the library's imports)
#   and exports its symbols.
set(QN_CORE_MODEL_IMPORTS ${CMAKE_BINARY_DIR}/zyljxmodel.imports.ld)
function(qn_uses_core_model_library)
  foreach(exe IN LISTS ARGN)
    add_dependencies(${exe} zyljxmodel zyljxmodel_imports)
    target_link_options(${exe} PRIVATE ${QN_CORE_MODEL_IMPORTS})
    set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${QN_CORE_MODEL_IMPORTS})
    set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
  endforeach()
endfunction()
