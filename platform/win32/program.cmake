# The Windows program lorimet.exe: a GUI-subsystem executable (no console)
# from the same application sources as on Linux, with the resources of
# app/res/lorimet.rc. Included by app/CMakeLists.txt.
add_executable(lorimet WIN32 ${LORIMET_ROOT}/app/main_win32.cpp)
# The codecs come after the capture library, whose encoders call them.
target_link_libraries(lorimet PRIVATE lorimet_app_logic lorimet_platform_win32 lorimet_capture lorimet_codecs)
set_target_properties(lorimet PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
