# The Windows build (windows preset, cmake/toolchains/mingw-w64.cmake). What it cannot build yet
# is left out here, with the reason printed at configure time; tests of a left-out library are
# defined but neither built nor run (vantry_tests).

# Programs link statically (-static): a library found by path must be the archive, never a DLL's
# import library (pkg-config's -lpthread would otherwise bring in the winpthread DLL beside the
# static one).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Libraries of other platforms.
set(VANTRY_SKIPPED_LIBS davi-linux)
# Test programs that would only lengthen the Windows leg: the framework's platform-neutral tests
# (davi_windows_tests runs those that reach its Windows branches), and those of the libraries with
# no Windows branch, no system call and no number formatting of their own (layout, text, colour
# and syntax arithmetic, parsers, data structures). They compile the same code for both systems;
# the Linux leg runs them under the sanitizers. The scheduler's threads and the JSON numbers
# (the C runtime's conversions) keep their tests here.
set(VANTRY_WINDOWS_SKIPPED_TESTS davi_tests davi_layout_tests davi-test_tests layout_tests
    bounds-tree_tests color_tests radix_colors_tests markdown_tests rich-text_tests rope_tests
    syntax_tests text_tests theme_tests title-bar_tests xstd-history_tests xtypst_tests
    xtypst_golden_tests http_client_tests xapp_tests)
set(VANTRY_BUILD_APP ON)

function(vantry_windows_leave_out reason)
  message(STATUS "Windows build leaves out ${ARGN}: ${reason}")
  set(skipped ${VANTRY_SKIPPED_LIBS} ${ARGN})
  list(REMOVE_DUPLICATES skipped)
  set(VANTRY_SKIPPED_LIBS ${skipped} PARENT_SCOPE)
endfunction()

# True when SOURCE includes HEADER with no Windows branch in the file nor in its library's
# CMakeLists.txt (which may compile another file on Windows instead).
function(vantry_posix_only source header out)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REGEX REPLACE "/src/.*" "/CMakeLists.txt" lists ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${lists} lists_text)
  string(FIND "${text}" "#include <${header}>" include_at)
  string(FIND "${text}" "_WIN32" windows_at)
  string(FIND "${lists_text}" "WIN32" lists_windows_at)
  if(include_at GREATER -1 AND windows_at EQUAL -1 AND lists_windows_at EQUAL -1)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The kits' tests draw text through the Linux text system (FreeType, HarfBuzz, fontconfig); on
# Windows that is DirectWrite, which is not there yet. The rich-text library's own tests (its HTML
# through gumbo) need no text system and run.
set(vantry_text_system_tests headless_tests radix-themes_tests shadcn-ui_tests vantry-ui_tests)
message(STATUS "Windows build leaves out the tests ${vantry_text_system_tests}: they draw through "
               "the Linux text system (FreeType, HarfBuzz, fontconfig)")
list(APPEND VANTRY_WINDOWS_SKIPPED_TESTS ${vantry_text_system_tests})

find_package(PkgConfig REQUIRED)
# scripts/windows-deps builds gumbo from Debian's sources or, failing those, the same release's
# hash-pinned npm copy; only a machine with neither lacks it.
pkg_check_modules(VANTRY_WINDOWS_GUMBO QUIET gumbo)
if(NOT VANTRY_WINDOWS_GUMBO_FOUND)
  vantry_windows_leave_out("gumbo is missing from build/windows-deps"
                           rich-text headless radix-themes shadcn-ui vantry-ui)
  set(VANTRY_BUILD_APP OFF)
endif()
vantry_posix_only(libs/davi/src/element/arena.cpp execinfo.h davi_posix)
if(davi_posix)
  vantry_windows_leave_out("the framework's backtrace helper has no Windows form yet"
                           davi davi-windows rich-text syntax text color radix-colors theme
                           headless radix-themes shadcn-ui vantry-ui title-bar xkeychain xupdate
                           xapp)
  set(VANTRY_BUILD_APP OFF)
endif()
vantry_posix_only(libs/xruntime/src/runtime.cpp sys/epoll.h runtime_posix)
if(runtime_posix)
  vantry_windows_leave_out("the network runtime has no Windows I/O driver yet"
                           xruntime default-http-client ai xupdate xapp vantry-ui)
  set(VANTRY_BUILD_APP OFF)
endif()
vantry_posix_only(libs/default-http-client/src/engine.cpp poll.h engine_posix)
if(engine_posix)
  vantry_windows_leave_out("the HTTP engine's socket waiting has no Windows form yet"
                           default-http-client ai xupdate xapp vantry-ui)
  set(VANTRY_BUILD_APP OFF)
endif()

# Every Windows test runs in one wine session per test run: a fresh prefix, a wineserver kept
# alive between the test programs and an Xvfb display for windows (scripts/wine-run).
if(VANTRY_BUILD_TESTS)
  enable_testing()
  add_test(NAME wine_session_begin
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run --begin ${PROJECT_BINARY_DIR})
  add_test(NAME wine_session_end
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run --end ${PROJECT_BINARY_DIR})
  set_tests_properties(wine_session_begin PROPERTIES FIXTURES_SETUP wine LABELS wine)
  # A hand-declared COM interface the compiler cannot see implemented gets its calls bound to the
  # pure-virtual stub: checked over every object of the build, not under wine.
  add_test(NAME windows_calls_reach_their_objects
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-pure-calls ${PROJECT_BINARY_DIR})
  set_tests_properties(windows_calls_reach_their_objects PROPERTIES LABELS windows)
  set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
endif()
