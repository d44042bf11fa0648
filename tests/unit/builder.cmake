# Unit tests of the container writer and reader (the sfxbuilder library).
add_executable(test_builder_unit
  ${CMAKE_CURRENT_LIST_DIR}/builder_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_launchable_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_branding_test.cpp)
target_link_libraries(test_builder_unit PRIVATE sfxbuilder GTest::gtest_main)
gtest_discover_tests(test_builder_unit TEST_PREFIX builder. DISCOVERY_TIMEOUT 30)

# sfxrun-pack's option table against the manual page, the CMake function and its README section.
add_executable(test_builder_options_dump ${CMAKE_CURRENT_LIST_DIR}/builder_options_dump.cpp
               ${CMAKE_SOURCE_DIR}/builder/cli/options.cpp)
target_include_directories(test_builder_options_dump PRIVATE ${CMAKE_SOURCE_DIR})
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME builder.option_docs
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/builder_option_docs.py
                 $<TARGET_FILE:test_builder_options_dump> ${CMAKE_SOURCE_DIR})
set_tests_properties(builder.option_docs PROPERTIES LABELS unit)
