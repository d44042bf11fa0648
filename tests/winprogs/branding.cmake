# The probe that reads a branded container's version strings and icons under wine64 (win64 preset).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(branding-probe ${CMAKE_CURRENT_LIST_DIR}/branding_probe.c)
  target_include_directories(branding-probe PRIVATE ${SFXRUN_VERSION_INCLUDE_DIR})
  target_link_libraries(branding-probe PRIVATE version shell32)
endif()

# The branding code is built for Windows too, since the builder is to run there as well: compiled
# here with mingw against the same stb headers (they need nothing from the host but the C library).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_path(SFXRUN_STB_INCLUDE_DIR stb_image.h PATHS /usr/include PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(GLOB _branding_sources ${CMAKE_SOURCE_DIR}/builder/branding/*.cpp)
  add_library(branding-mingw STATIC ${_branding_sources} ${CMAKE_SOURCE_DIR}/builder/byte_io.cpp
              ${CMAKE_SOURCE_DIR}/builder/container_reader.cpp)
  target_include_directories(branding-mingw PRIVATE ${CMAKE_SOURCE_DIR})
  target_include_directories(branding-mingw SYSTEM PRIVATE ${SFXRUN_STB_INCLUDE_DIR})
endif()
