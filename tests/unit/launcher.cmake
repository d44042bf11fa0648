# Unit tests of the launcher's stages and of the POSIX platform layer.
add_library(sfxrun_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/launcher_fixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fault_layer.cpp)
target_link_libraries(sfxrun_test_support PUBLIC sfxrun_core GTest::gtest)
target_include_directories(sfxrun_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(test_launcher_unit
  ${CMAKE_CURRENT_LIST_DIR}/launcher_locate_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_services_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_run_test.cpp)
target_link_libraries(test_launcher_unit PRIVATE sfxrun_test_support GTest::gtest_main)
target_compile_definitions(test_launcher_unit PRIVATE SFXRUN_CONTAINER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/data/containers")
gtest_discover_tests(test_launcher_unit PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)

add_executable(test_names_unit ${CMAKE_CURRENT_LIST_DIR}/names_test.cpp)
target_link_libraries(test_names_unit PRIVATE sfxcontainer GTest::gtest_main)
gtest_discover_tests(test_names_unit PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)

# The Windows layer's exact-path rule is portable code: its table runs here.
add_executable(test_exact_path_unit ${CMAKE_CURRENT_LIST_DIR}/exact_path_test.cpp
               ${CMAKE_SOURCE_DIR}/launcher/platform/win32/exact_path.cpp)
target_include_directories(test_exact_path_unit PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(test_exact_path_unit PRIVATE GTest::gtest_main)
gtest_discover_tests(test_exact_path_unit PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
