# Shared helpers for every target of the project.

# Warnings are errors on our own code only; dependencies are included as SYSTEM.
function(vantry_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # g++ 12's flow-based warnings misfire under optimisation (inlined std::string and variant
  # code); they stay warnings in every optimised build (the sanitizer builds' -Og and -O1 too).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(optimised "$<NOT:$<CONFIG:Debug>>")
    if(CMAKE_CXX_FLAGS MATCHES "(^| )-O[1-3sg]( |$)")
      set(optimised 1)
    endif()
    target_compile_options(${target} PRIVATE
      $<${optimised}:-Wno-error=restrict -Wno-error=maybe-uninitialized
                     -Wno-error=stringop-overflow -Wno-error=array-bounds
                     -Wno-error=dangling-pointer>)
  endif()
  # Sources are named project-relative, as "crates/NAME/src/x.cpp" for libs/NAME and apps/NAME
  # (and "tests/…", "bench/…" for the rest): what log records show as file and what the error
  # logger takes its target from (the second path piece, the library's name). Debug info keeps
  # the real paths. g++ tries the last map first, so the general one goes first.
  # ccache's base directory hands the compiler sources relative to the build folder, so each map
  # is given for that spelling too.
  file(RELATIVE_PATH from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" from_build "${from_build}")
  target_compile_options(${target} PRIVATE
    "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-fmacro-prefix-map=${from_build}/="
    "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/libs/=crates/"
    "-fmacro-prefix-map=${from_build}/libs/=crates/"
    "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/apps/=crates/"
    "-fmacro-prefix-map=${from_build}/apps/=crates/")
endfunction()

# vantry_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library with public headers in include/ and private ones in src/.
function(vantry_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    vantry_warnings(${name})
    vantry_precompiled_headers(${name} LIBRARY)
    vantry_unity_build(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ctest cuts an output longer than its limit in the middle rather than at its end, where gtest lists
# the tests that skipped themselves (scripts/lib/skipped-tests.py) and says that every test passed
# (scripts/lib/windows-reruns.py).
file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake "set(CTEST_CUSTOM_TEST_OUTPUT_TRUNCATION middle)\n")

# Listing a program's tests runs it; under wine the first program of a build also makes the wine
# prefix while the other test programs link and wait for it, which takes minutes on a busy machine.
if(WIN32)
  set(VANTRY_DISCOVERY_TIMEOUT 300)
else()
  set(VANTRY_DISCOVERY_TIMEOUT 60)
endif()

# vantry_tests(LABEL [NAME PROGRAM] [PROCESSORS N] SOURCES ... [DEPS ...])
# One GoogleTest program per library; every test carries the library's name as CTest label.
# NAME gives a second program of one label its own name (default LABEL_tests). PROCESSORS is the
# cores each of its groups keeps busy, which a parallel ctest run counts against its -j.
function(vantry_tests label)
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;PROCESSORS" "SOURCES;DEPS" ${ARGN})
  set(target ${label}_tests)
  if(ARG_NAME)
    set(target ${ARG_NAME})
  endif()
  # Tests of what the Windows build leaves out (the Linux platform above all) are defined but
  # neither built nor run there (cmake/Windows.cmake).
  set(only_linux "")
  if(WIN32)
    foreach(dep IN LISTS ARG_DEPS ITEMS ${target})
      if(dep IN_LIST VANTRY_SKIPPED_LIBS OR dep IN_LIST VANTRY_WINDOWS_SKIPPED_TESTS)
        set(only_linux EXCLUDE_FROM_ALL)
      endif()
    endforeach()
  endif()
  add_executable(${target} ${only_linux} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  vantry_warnings(${target})
  vantry_precompiled_headers(${target} TESTS)
  vantry_unity_build(${target})
  if(only_linux)
    return()
  endif()
  vantry_test_groups(${target} "${label}" ${ARG_PROCESSORS})
endfunction()

# vantry_test_groups(TARGET LABELS [PROCESSORS])
# The tests of TARGET run a group to a process (cmake/TestGroups.cmake), listed once it is linked,
# and carry LABELS (a list) and PROCESSORS (the cores a group keeps busy; 1 if not given). Under
# wine, where each program's start costs most, every test is bounded by 90 s, else 150 s;
# VANTRY_TEST_TIMEOUT, where set, bounds each test instead. Windows tests also get the label wine
# and run inside the wine session that the test run opens and closes (cmake/Windows.cmake).
function(vantry_test_groups target labels)
  set(processors 1)
  if(ARGC GREATER 2)
    set(processors ${ARGV2})
  endif()
  list(REMOVE_ITEM labels "")
  set(fixture "")
  if(WIN32)
    list(APPEND labels wine)
    set(fixture wine)
  endif()
  if(VANTRY_TEST_TIMEOUT)
    set(per_test ${VANTRY_TEST_TIMEOUT})
  elseif(WIN32)
    set(per_test 90)
  else()
    set(per_test 150)
  endif()
  set(groups_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D PROGRAM=$<TARGET_FILE:${target}>
            -D "EMULATOR=${emulator}"
            -D TARGET=${target}
            -D OUT=${groups_file}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -D "LABELS=${labels}"
            -D FIXTURE=${fixture}
            -D GROUP_SIZE=8
            -D PROCESSORS=${processors}
            -D TIMEOUT_PER_TEST=${per_test}
            -D DISCOVERY_TIMEOUT=${VANTRY_DISCOVERY_TIMEOUT}
            -P ${PROJECT_SOURCE_DIR}/cmake/TestGroups.cmake
    BYPRODUCTS ${groups_file}
    VERBATIM)
  # A program not built yet shows as one failing test.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${groups_file}\")\n"
    "  include(\"${groups_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vantry_benchmark(AREA SOURCES ... [DEPS ...]) -> bench/bench_AREA
function(vantry_benchmark area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target bench_${area})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  vantry_warnings(${target})
endfunction()

# vantry_precompiled_headers(TARGET LIBRARY|TESTS)
# The standard library, fmt and (for test programs) GoogleTest are parsed once per build, not once
# per source: every library reuses one precompiled header and every test program another, each
# compiled by a source-less target with the same options (a header whose options differ from its
# user's is refused, and -Winvalid-pch makes that an error). Only headers from outside the tree
# are in them, so an edit of ours never rebuilds one. g++ builds only (the mingw-w64 cross build
# too); CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them off.
set(VANTRY_PCH_LIBRARY_HEADERS
  <algorithm> <array> <atomic> <bit> <charconv> <chrono> <cmath> <compare> <concepts> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iterator>
  <limits> <map> <memory> <mutex> <optional> <random> <source_location> <span> <sstream> <string>
  <string_view> <thread> <type_traits> <unordered_map> <utility> <variant> <vector>
  <fmt/core.h> <fmt/format.h>)
set(VANTRY_PCH_TESTS_HEADERS ${VANTRY_PCH_LIBRARY_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

function(vantry_precompiled_headers target kind)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  string(TOLOWER vantry_pch_${kind} host)
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/${host}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Holds the precompiled header that the targets of its kind reuse.\n")
    endif()
    add_library(${host} STATIC ${source})
    target_link_libraries(${host} PRIVATE fmt::fmt)
    if(kind STREQUAL "TESTS")
      target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest)
    endif()
    vantry_warnings(${host})
    target_compile_options(${host} PRIVATE -pthread)
    target_precompile_headers(${host} PRIVATE ${VANTRY_PCH_${kind}_HEADERS})
  endif()
  # The headers read FMT_SHARED and _REENTRANT, which a user must then define as the host did.
  # Some pkg-config flags bring -pthread (_REENTRANT); for g++, whose _GNU_SOURCE already asks
  # for a newer POSIX, it changes nothing, so every user and host gets it.
  target_compile_definitions(${target} PRIVATE
    $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# vantry_unity_build(TARGET)
# Sources of one top folder of TARGET (src, tests) compile together, at most VANTRY_UNITY_BATCH to
# a unit: most of a source's time is instantiating the framework's templates, which its neighbours
# instantiate too (four popover sources: 85 CPU-s one by one, 29 as one unit), and a cold build on
# two cores is mostly that. So names local to a source must differ from those of the target's
# other sources.
# -DVANTRY_UNITY_BUILD=OFF compiles every source alone (a check that each includes what it uses).
option(VANTRY_UNITY_BUILD "Compile neighbouring sources of a target as one unit" ON)
set(VANTRY_UNITY_BATCH 16 CACHE STRING "Most sources in one unity unit")

function(vantry_unity_build target)
  if(NOT VANTRY_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(areas "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH relative ${dir} ${path})
    string(REGEX MATCH "^([^/]+/)?" area "${relative}")
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" area "x_${area}")
    if(NOT area IN_LIST areas)
      list(APPEND areas ${area})
      set(count_${area} 0)
    endif()
    math(EXPR batch "${count_${area}} / ${VANTRY_UNITY_BATCH}")
    math(EXPR count_${area} "${count_${area}} + 1")
    set_property(SOURCE ${source} DIRECTORY ${dir} PROPERTY UNITY_GROUP "${area}${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A source's own class may hold a type of its anonymous namespace; g++ warns of that in any
  # file but the one compiled, which a unity unit's sources all are not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# vantry_find_tinyexr(OUT): the target of the OpenEXR reader tinyexr, in OUT. Debian installs
# its CMake package; scripts/windows-deps, which builds it as one archive, a pkg-config file.
function(vantry_find_tinyexr out)
  find_package(tinyexr CONFIG QUIET)
  if(TARGET tinyexr::tinyexr)
    set(${out} tinyexr::tinyexr PARENT_SCOPE)
  else()
    pkg_check_modules(VANTRY_TINYEXR REQUIRED IMPORTED_TARGET tinyexr)
    set(${out} PkgConfig::VANTRY_TINYEXR PARENT_SCOPE)
  endif()
endfunction()

# vantry_lunasvg_internals(SOURCE...): these sources (of the current folder's targets) see
# LunaSVG's internal headers, as system headers (third_party/CMakeLists.txt).
function(vantry_lunasvg_internals)
  set(flags -DPLUTOVG_BUILD_STATIC)
  foreach(dir ${VANTRY_LUNASVG_INTERNALS})
    list(APPEND flags -isystem ${dir})
  endforeach()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
