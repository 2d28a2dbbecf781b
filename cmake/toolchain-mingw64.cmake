# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# To run the tests under wine, also pass -DCMAKE_CROSSCOMPILING_EMULATOR=
# a wrapper around wine64 (scripts/windows-build.sh writes one with its own
# WINEPREFIX).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KT42R_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KT42R_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KT42R_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KT42R_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KT42R_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime's C99 printf family (%zu, %lld) rather than msvcrt's own.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# One self-contained .exe per program: no libstdc++, libgcc or winpthread
# DLL has to be found next to it (on Windows or in a wine prefix).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")


# Libraries cross-built for Windows into prefixes of their own (Qt, see
# scripts/windows-qt.sh): -DKT42R_WIN_PREFIXES="prefix;..." adds them to the
# places searched, as the compiler's own tree is.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KT42R_WIN_PREFIXES)
if(KT42R_WIN_PREFIXES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KT42R_WIN_PREFIXES})
endif()
