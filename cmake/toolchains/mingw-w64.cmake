# Cross build for 64-bit Windows 10 with Debian's mingw-w64 (posix threads, so std::thread and
# std::mutex work). Programs link libgcc, libstdc++ and winpthread statically: the .exe needs no
# DLL beside it. Libraries are looked up only in the mingw-w64 sysroot and in the cross-built
# dependencies of scripts/windows-deps (build/windows-deps, or VANTRY_WINDOWS_DEPS).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTRY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRY_MINGW_TRIPLE}-windres)

if(NOT VANTRY_WINDOWS_DEPS)
  if(DEFINED ENV{VANTRY_WINDOWS_DEPS})
    set(VANTRY_WINDOWS_DEPS $ENV{VANTRY_WINDOWS_DEPS})
  else()
    get_filename_component(VANTRY_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps ABSOLUTE)
  endif()
endif()
# Resolved once: the folder is a link into the user's cache, whose path the .pc files hold.
get_filename_component(VANTRY_WINDOWS_DEPS ${VANTRY_WINDOWS_DEPS} REALPATH)
set(VANTRY_WINDOWS_DEPS ${VANTRY_WINDOWS_DEPS} CACHE PATH "Cross-built dependencies for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTRY_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTRY_MINGW_TRIPLE} ${VANTRY_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${VANTRY_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built packages only, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${VANTRY_WINDOWS_DEPS}/lib/pkgconfig:${VANTRY_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# Windows 10 API level, wide-character API by default.
# Every source sees <windows.h> the same lean way, without min/max macros: the precompiled
# standard headers are then valid for all of them.
set(vantry_windows_defines "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNTDDI_VERSION=0x0A000000 -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN")
# g++ 12's flow analysis at -O2 reports false positives inside libstdc++ (std::variant moves,
# std::string copies); they stay warnings here rather than failing the optimised build.
set(vantry_windows_warnings "-Wno-error=maybe-uninitialized -Wno-error=restrict")
set(CMAKE_C_FLAGS_INIT "${vantry_windows_defines}")
set(CMAKE_CXX_FLAGS_INIT "${vantry_windows_defines} ${vantry_windows_warnings}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine (see scripts/wine-run).
get_filename_component(vantry_wine_run ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${vantry_wine_run})
