# Cross-builds the Windows x86-64 programs on Linux with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-win32, and -posix for the unit tests), and runs what it builds under Wine
# (Debian: wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The win32 thread model: the programs start their threads, if any, with the Windows API itself
# and use no std::thread, std::mutex or the like, so nothing needs winpthreads, whose static copy
# would bring thread-suspending, memory-protecting and clock-setting imports into every exe (the
# kind antivirus heuristics watch). The unit tests are the exception: GoogleTest uses std::mutex,
# which this compiler has only with the posix model, so tests/CMakeLists.txt builds them in a
# build of their own with TOLVEX_MINGW_THREADS=posix.
if(NOT TOLVEX_MINGW_THREADS)
    set(TOLVEX_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVEX_MINGW_THREADS)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-${TOLVEX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-${TOLVEX_MINGW_THREADS})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the exe needs nothing on the Windows machine beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A prefix of its own in the build tree, and none of Wine's own chatter on standard error.
set(TOLVEX_WINE_ENVIRONMENT WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${TOLVEX_WINE_ENVIRONMENT} /usr/lib/wine/wine64)
