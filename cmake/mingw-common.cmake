# Shared part of the MinGW-w64 toolchain files: cross compilers of the posix
# thread model (so std::thread works) for LORIMET_MINGW_TRIPLE. Executables
# are self-contained: libgcc, libstdc++ and winpthread are linked in
# statically, leaving only system DLLs to import.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LORIMET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LORIMET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LORIMET_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LORIMET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
