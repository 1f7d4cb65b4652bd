# Run after a test program is linked (cmake -P): lists its tests and writes the CTest file that
# runs them in groups, one process per group.
#
# A process per test paid the program's start (relocating a sanitized program of up to 900 MB,
# its once-per-process set-up) for each of some 2,500 tests: a quarter of the suite's CPU.
# A group is one test suite, or a slice of at most GROUP_SIZE of its tests; it is named
# "PROGRAM:Suite" (or "PROGRAM:Suite#K" for slice K), and `${TARGET}_TESTS` lists the names
# for the property files that follow. A group's time-out grows with its tests.
#
# In: PROGRAM, EMULATOR (may be empty), TARGET, OUT, WORKING_DIRECTORY, LABELS, FIXTURE (a
#     fixture every group requires; may be empty), GROUP_SIZE, TIMEOUT_PER_TEST, DISCOVERY_TIMEOUT,
#     PROCESSORS (the cores a group keeps busy; may be empty).

execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite." lines, each followed by its "  Test" lines; "  # GetParam() = …" comments follow
# either. Other lines (a gtest_main banner) start no suite.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_of_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ #][^ ]*)")
    list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES "^ ")
    set(suite "")
  endif()
endforeach()

# A group whose tests all passed but some skipped themselves is reported skipped: its output then
# ends with gtest's list of them (and the count of disabled tests, if any), written \r\n under
# wine. Anchored at the end, since ctest lets a skip pattern win over an exit code: a failed test
# lists itself after the skipped ones, and a sanitizer's report at exit comes after the summary.
set(skip_summary [==[[[]  SKIPPED []] [0-9]+ tests?, listed below:\r?\n([[]  SKIPPED []] [^\r\n]*\r?\n)+(\r?\n  YOU HAVE [0-9]+ DISABLED TESTS?\r?\n\r?\n)?$]==])

set(properties "")
if(FIXTURE)
  string(APPEND properties " FIXTURES_REQUIRED [==[${FIXTURE}]==]")
endif()
if(PROCESSORS)
  string(APPEND properties " PROCESSORS ${PROCESSORS}")
endif()
set(script "")
set(names "")
foreach(suite IN LISTS suites)
  list(LENGTH tests_of_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  # Even slices: 17 tests with a size of 8 make 6, 6 and 5.
  math(EXPR slices "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
  set(index 0)
  foreach(slice RANGE 1 ${slices})
    math(EXPR size "(${count} - ${index} + ${slices} - ${slice}) / (${slices} - ${slice} + 1)")
    if(slices EQUAL 1)
      set(name "${TARGET}:${suite}")
      set(filter "${suite}.*")
    else()
      set(name "${TARGET}:${suite}#${slice}")
      set(filter "")
      math(EXPR last "${index} + ${size} - 1")
      foreach(i RANGE ${index} ${last})
        list(GET tests_of_${suite} ${i} test)
        string(APPEND filter "${suite}.${test}:")
      endforeach()
    endif()
    math(EXPR index "${index} + ${size}")
    math(EXPR timeout "${TIMEOUT_PER_TEST} * (${size} + 1)")
    list(APPEND names "${name}")
    string(APPEND script
      "add_test([==[${name}]==] ${EMULATOR} [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS [==[${LABELS}]==] TIMEOUT ${timeout}${properties}"
      " SKIP_REGULAR_EXPRESSION \"${skip_summary}\")\n")
  endforeach()
endforeach()
string(APPEND script "set([==[${TARGET}_TESTS]==] [==[${names}]==])\n")
file(WRITE "${OUT}" "${script}")
