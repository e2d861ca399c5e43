# Cross build for Windows x64 with Debian's MinGW-w64 (the POSIX threads
# flavour of GCC). Programs built here run under Wine: ctest runs each one
# through wine-run.sh beside this file, with a Wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Nothing of the Linux system: programs from the build machine, libraries and
# headers only from the MinGW sysroot or named by the project.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
# Installed with the Windows plugin kit, beside TessarySimConfig.cmake: a
# project configured with this file finds the kit by itself.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/TessarySimConfig.cmake)
  set(TessarySim_DIR ${CMAKE_CURRENT_LIST_DIR})
endif()
