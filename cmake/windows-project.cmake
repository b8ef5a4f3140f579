# Injected into the Windows builds right after project(lorimet), through
# CMAKE_PROJECT_lorimet_INCLUDE in their presets.

# GoogleTest: Debian ships its sources but no MinGW libraries, so the
# Windows builds compile it from those sources. Later find_package(GTest)
# calls are answered by this copy.
if(NOT DEFINED LORIMET_TESTS OR LORIMET_TESTS)
  set(LORIMET_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows builds")
  if(NOT EXISTS ${LORIMET_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${LORIMET_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  include(FetchContent)
  FetchContent_Declare(GTest SOURCE_DIR ${LORIMET_GOOGLETEST_SOURCE} OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)

  # The unit tests run under Wine; added once the whole tree is known
  # (tests/ itself does not descend into wine/).
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
    CALL include ${CMAKE_SOURCE_DIR}/tests/wine/CMakeLists.txt)
endif()
