# The probe that reads a branded container's version strings and icons under wine64 (win64 preset).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(branding-probe ${CMAKE_CURRENT_LIST_DIR}/branding_probe.c)
  target_link_libraries(branding-probe PRIVATE version shell32)
endif()
