# Cross build for 32-bit Windows with the MinGW-w64 i686 compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LORIMET_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
