# The product's checksum as i686 code on this processor: the paths the 32-bit product takes on
# processors with VPCLMULQDQ, which the wine32 layer (qemu) never reaches. Built with the host
# compiler in 32-bit mode (gcc-multilib) and the product's code generation; only where that works.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT SFXRUN_SANITIZE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
  check_cxx_source_compiles("#include <stdio.h>\nint main() { return printf(\"\"); }" SFXRUN_HAVE_M32)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(SFXRUN_HAVE_M32)
  add_executable(test_crc32_i686 crc32_i686_check.cpp ${CMAKE_SOURCE_DIR}/container/crc32.cpp)
  target_include_directories(test_crc32_i686 PRIVATE ${CMAKE_SOURCE_DIR})
  # i686-w64-mingw32-gcc's defaults (pentiumpro, tuned generic) and the checksum's -O2, as the
  # product is built; no C++ runtime, as the stub links none.
  target_compile_options(test_crc32_i686 PRIVATE -m32 -march=pentiumpro -mtune=generic -O2
                         $<$<COMPILE_LANGUAGE:CXX>:${SFXRUN_STUB_CXX_FLAGS}>)
  target_link_options(test_crc32_i686 PRIVATE -m32)
  set_target_properties(test_crc32_i686 PROPERTIES LINKER_LANGUAGE C)
  add_test(NAME unit.crc32_i686
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/crc32_i686.sh $<TARGET_FILE:test_crc32_i686>
                   ${CMAKE_CURRENT_BINARY_DIR}/crc32_i686)
  set_tests_properties(unit.crc32_i686 PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
endif()
