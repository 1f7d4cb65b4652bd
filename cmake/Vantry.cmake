# Shared helpers for every target of the project.

# Warnings are errors on our own code only; dependencies are included as SYSTEM.
function(vantry_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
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
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vantry_tests(LABEL [NAME PROGRAM] SOURCES ... [DEPS ...])
# One GoogleTest program per library; every test carries the library's name as CTest label.
# NAME gives a second program of one label its own name (default LABEL_tests).
function(vantry_tests label)
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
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
  if(only_linux)
    return()
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS "${label}"
    DISCOVERY_TIMEOUT 60)
  if(WIN32)
    vantry_discovered_test_labels(${target} "${label}")
  endif()
endfunction()

# vantry_discovered_test_labels(TARGET LABELS)
# Sets LABELS (a list) on every test gtest_discover_tests found in TARGET: its own PROPERTIES keep
# only the first of several labels. Windows test programs also get the label wine and run inside
# the wine session that the test run opens and closes (cmake/Windows.cmake).
function(vantry_discovered_test_labels target labels)
  list(REMOVE_ITEM labels "")
  set(extra "")
  if(WIN32)
    list(APPEND labels wine)
    set(extra " FIXTURES_REQUIRED wine")
  endif()
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\"${extra})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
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
