# End-to-end tests of the installed CMake package: examples/cmake-project configured against an
# installed prefix and against the Debian package, building and running its container (under wine64
# for the Windows build). Only a release build is installed and packaged.
if(NOT TARGET sfxrun-pack-installed OR NOT TARGET sfxrun-stub OR SFXRUN_SANITIZE)
  return()
endif()

set(_cmake_package_env "CMAKE=${CMAKE_COMMAND};CPACK=${CMAKE_CPACK_COMMAND};GENERATOR=${CMAKE_GENERATOR}")
set(_cmake_package_args ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
foreach(mode IN ITEMS posix deb calls)
  add_test(NAME cmake_package_${mode}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cmake_package.sh ${mode} ${_cmake_package_args})
  set_tests_properties(cmake_package_${mode} PROPERTIES TIMEOUT 300 LABELS install
                       ENVIRONMENT "${_cmake_package_env}")
endforeach()

sfxrun_add_wine_test(cmake_package_windows
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cmake_package.sh windows ${_cmake_package_args}
  TIMEOUT 300)
if(TEST cmake_package_windows)
  set_property(TEST cmake_package_windows APPEND PROPERTY ENVIRONMENT "${_cmake_package_env}")
  set_property(TEST cmake_package_windows APPEND PROPERTY LABELS install)
endif()
