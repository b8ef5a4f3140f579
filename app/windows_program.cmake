# The Windows program lorimet.exe: a GUI-subsystem executable (no console)
# from the same application sources as on Linux, with the resources of
# app/res/lorimet.rc. Included by app/CMakeLists.txt.

# The pictures, dialog and menu come from the application's resource data
# through a small tool built for, and run on, the build machine.
find_program(LORIMET_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(LORIMET_RC_GEN ${CMAKE_BINARY_DIR}/tools/lorimet_rc_gen)
set(LORIMET_RC_GEN_SOURCES
  ${LORIMET_ROOT}/app/res/rc_gen.cpp
  ${LORIMET_ROOT}/app/res/resources.cpp
  ${LORIMET_ROOT}/capture/image_io.cpp
  ${LORIMET_ROOT}/capture/files.cpp
  ${LORIMET_ROOT}/platform/platform.cpp
  ${LORIMET_ROOT}/image/large_buffer.cpp
)
add_custom_command(OUTPUT ${LORIMET_RC_GEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
  COMMAND ${LORIMET_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${LORIMET_ROOT}
          ${LORIMET_RC_GEN_SOURCES} -o ${LORIMET_RC_GEN}
  DEPENDS ${LORIMET_RC_GEN_SOURCES} ${LORIMET_ROOT}/app/res/resources.h
          ${LORIMET_ROOT}/capture/image_io.h ${LORIMET_ROOT}/capture/files.h
          ${LORIMET_ROOT}/platform/platform.h
          ${LORIMET_ROOT}/platform/types.h ${LORIMET_ROOT}/image/image.h
  COMMENT "Building the resource generator for the build machine")

set(LORIMET_RES_DIR ${CMAKE_BINARY_DIR}/res)
set(LORIMET_RES_OUTPUTS
  ${LORIMET_RES_DIR}/lorimet_generated.rc
  ${LORIMET_RES_DIR}/icon128.ico
  ${LORIMET_RES_DIR}/bitmap147.bmp
  ${LORIMET_RES_DIR}/bitmap148.bmp
)
add_custom_command(OUTPUT ${LORIMET_RES_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LORIMET_RES_DIR}
  COMMAND ${LORIMET_RC_GEN} ${LORIMET_RES_DIR}
  DEPENDS ${LORIMET_RC_GEN}
  COMMENT "Generating the icon, bitmaps, dialog and menu resources")

# The version, as numbers and as text (windres loses quotes given with -D).
file(CONFIGURE OUTPUT ${LORIMET_RES_DIR}/lorimet_version.h CONTENT [[
#define LORIMET_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define LORIMET_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define LORIMET_VERSION_PATCH @PROJECT_VERSION_PATCH@
#define LORIMET_VERSION_TEXT "@PROJECT_VERSION@"
]] @ONLY)

set(LORIMET_RC ${LORIMET_ROOT}/app/res/lorimet.rc)
set_source_files_properties(${LORIMET_RC} PROPERTIES
  OBJECT_DEPENDS "${LORIMET_RES_OUTPUTS};${LORIMET_ROOT}/app/res/lorimet.exe.manifest")

add_executable(lorimet WIN32 ${LORIMET_ROOT}/app/main.cpp ${LORIMET_RC})
lorimet_portable(lorimet)
# windres finds the generated files and the manifest through these folders.
target_include_directories(lorimet PRIVATE ${LORIMET_RES_DIR} ${LORIMET_ROOT}/app/res)
target_link_libraries(lorimet PRIVATE lorimet_app_logic lorimet_platform_win32)
set_target_properties(lorimet PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
