# Unit tests of the SZDD codec and of the POSIX LZ service.
add_executable(test_lz_codec ${CMAKE_CURRENT_LIST_DIR}/lz_codec_test.cpp)
target_include_directories(test_lz_codec PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(test_lz_codec PRIVATE sfxlz GTest::gtest_main)
gtest_discover_tests(test_lz_codec TEST_PREFIX lz. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The service is tested on its own, without the rest of the POSIX layer, so its tests build even
# while the other services change.
add_executable(test_lz_service ${CMAKE_CURRENT_LIST_DIR}/lz_service_test.cpp)
target_include_directories(test_lz_service PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(test_lz_service PRIVATE sfxrun_posix_lz GTest::gtest_main)
gtest_discover_tests(test_lz_service TEST_PREFIX lz_service. DISCOVERY_TIMEOUT 60)
