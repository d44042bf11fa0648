# The marker DLL planted beside containers and the control program that proves a planted DLL is seen
# to load, for the load-order tests under Wine; built by both cross presets, each for its own Wine.
add_library(planted-marker SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_marker.c)
# The stdcall exports keep their plain names, as LZ32's own do.
set_target_properties(planted-marker PROPERTIES PREFIX "" OUTPUT_NAME planted-marker)
target_link_options(planted-marker PRIVATE -Wl,--kill-at -static-libgcc -s)

add_executable(planted-control WIN32 ${CMAKE_CURRENT_LIST_DIR}/planted_control.c)
target_link_libraries(planted-control PRIVATE lz32)
target_link_options(planted-control PRIVATE -static-libgcc -s)
