# Cross-compiles for 64-bit Windows with MinGW-w64 (the POSIX thread model, which std::thread
# and std::mutex need). The libraries Debian has no MinGW build of come from
# scripts/windows-deps; PM_WINDOWS_DEPS names its prefix (the script prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PM_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PM_MINGW}-windres)
set(CMAKE_AR ${PM_MINGW}-gcc-ar-posix)
set(CMAKE_RANLIB ${PM_MINGW}-gcc-ranlib-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${PM_MINGW})
if(NOT PM_WINDOWS_DEPS AND DEFINED ENV{PM_WINDOWS_DEPS})
  set(PM_WINDOWS_DEPS "$ENV{PM_WINDOWS_DEPS}")
endif()
if(NOT PM_WINDOWS_DEPS)
  # Where scripts/windows-deps puts them when no other cache folder is given.
  get_filename_component(PM_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix"
    ABSOLUTE)
endif()
set(PM_WINDOWS_DEPS "${PM_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries" FORCE)
if(PM_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PM_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${PM_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes are linked in, so that the executables run without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run the programs under Wine.
find_program(PM_WINE NAMES wine64 wine PATHS /usr/lib/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PM_WINE})
