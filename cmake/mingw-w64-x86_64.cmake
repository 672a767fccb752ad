# Cross-builds the Windows x86-64 program on Linux with MinGW-w64
# (Debian: g++-mingw-w64-x86-64-posix), and runs what it builds under Wine (Debian: wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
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
