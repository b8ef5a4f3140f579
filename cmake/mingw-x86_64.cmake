# Cross build for 64-bit Windows with the MinGW-w64 x86_64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LORIMET_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
