# The probe that reads a stub's version block and string table through the system's own calls: on the
# x86_64 stub under wine64 (win64 preset), on the i686 stub under the 32-bit Wine (win32 preset).
add_executable(resources-probe ${CMAKE_CURRENT_LIST_DIR}/resources_probe.c)
target_include_directories(resources-probe PRIVATE ${CMAKE_SOURCE_DIR}/resources ${SFXRUN_VERSION_INCLUDE_DIR})
target_link_libraries(resources-probe PRIVATE version)
