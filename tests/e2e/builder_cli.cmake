# Black-box tests of the sfxrun-pack command line, and the test helper that damages containers.
add_executable(test_builder_damage ${CMAKE_CURRENT_LIST_DIR}/builder_damage.cpp)
target_link_libraries(test_builder_damage PRIVATE sfxcontainer)

# The real POSIX stub when it is built; otherwise any file stands in for one.
if(TARGET sfxrun-stub)
  set(_builder_cli_stub $<TARGET_FILE:sfxrun-stub>)
else()
  set(_builder_cli_stub ${CMAKE_CURRENT_LIST_DIR}/builder_cli.sh)
endif()
add_test(NAME builder_cli
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli.sh $<TARGET_FILE:sfxrun-pack> ${_builder_cli_stub}
                 $<TARGET_FILE:test_builder_damage> ${CMAKE_CURRENT_BINARY_DIR}/builder_cli
                 ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe)
set_tests_properties(builder_cli PROPERTIES TIMEOUT 120)

# The same table against sfxrun-pack.exe under wine64, and the i686 one under the 32-bit Wine,
# packing with the same POSIX stub.
sfxrun_add_wine_test(builder_cli_exe
  COMMAND env PACK_RUNNER=${SFXRUN_WINE64} bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli.sh
          ${SFXRUN_WIN64_DIR}/bin/sfxrun-pack.exe ${_builder_cli_stub} $<TARGET_FILE:test_builder_damage>
          ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_exe ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe
  TIMEOUT 600)

sfxrun_add_wine32_test(builder_cli_exe_i686
  COMMAND env PACK_RUNNER=${SFXRUN_WINE32} bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli.sh
          ${SFXRUN_WIN32_DIR}/bin/sfxrun-pack.exe ${_builder_cli_stub} $<TARGET_FILE:test_builder_damage>
          ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_exe_i686 ${SFXRUN_WIN32_DIR}/bin/sfxrun-stub.exe
  TIMEOUT 900)

sfxrun_add_wine_test(builder_exe_same
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/builder_exe_same.sh $<TARGET_FILE:sfxrun-pack>
          ${SFXRUN_WIN64_DIR}/bin/sfxrun-pack.exe ${_builder_cli_stub} ${CMAKE_CURRENT_BINARY_DIR}/builder_exe_same
  TIMEOUT 300)

# The i686 build of the same sources, under the 32-bit Wine: the same bytes again.
sfxrun_add_wine32_test(builder_exe_same_i686
  COMMAND env PACK_RUNNER=${SFXRUN_WINE32} SFXRUN_WIN64_DIR=${SFXRUN_WIN64_DIR}
          bash ${CMAKE_CURRENT_LIST_DIR}/builder_exe_same.sh $<TARGET_FILE:sfxrun-pack>
          ${SFXRUN_WIN32_DIR}/bin/sfxrun-pack.exe ${_builder_cli_stub} ${CMAKE_CURRENT_BINARY_DIR}/builder_exe_same_i686
  TIMEOUT 900)

add_test(NAME builder_cli_signed
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli_signed.sh $<TARGET_FILE:sfxrun-pack>
                 ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_signed)
set_tests_properties(builder_cli_signed PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                     ENVIRONMENT "SFXRUN_WIN64_DIR=${SFXRUN_WIN64_DIR};SFXRUN_WINDOWS_TESTS=${SFXRUN_WINDOWS_TESTS}")

sfxrun_add_wine_test(builder_cli_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli_wine.sh $<TARGET_FILE:sfxrun-pack>
          ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_wine
  TIMEOUT 180)

# Branding: both Windows stubs are rewritten and read back through wine64's readers; the x86_64
# containers run under wine64, the i686 ones under the 32-bit Wine in its own prefix.
sfxrun_add_wine_test(branding_wine_x86_64
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/branding_wine.sh $<TARGET_FILE:sfxrun-pack>
          ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe ${SFXRUN_WIN64_DIR}/bin ${SFXRUN_WINE64}
          ${CMAKE_CURRENT_BINARY_DIR}/branding_wine_x86_64
  TIMEOUT 240)
sfxrun_add_wine_test(branding_wine_i686
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/branding_wine.sh $<TARGET_FILE:sfxrun-pack>
          ${SFXRUN_WIN32_DIR}/bin/sfxrun-stub.exe ${SFXRUN_WIN64_DIR}/bin ${SFXRUN_WINE32}
          ${CMAKE_CURRENT_BINARY_DIR}/branding_wine_i686 ${SFXRUN_WIN32_DIR}/bin/e2e-probe.exe
  TIMEOUT 600)
if(SFXRUN_WINDOWS_TESTS)
  set_property(TEST branding_wine_i686 APPEND PROPERTY FIXTURES_REQUIRED wine32_prefix)
  set_property(TEST branding_wine_i686 APPEND PROPERTY ENVIRONMENT
               "SFXRUN_WINE32_PREFIX=${SFXRUN_WINEPREFIX32}" "SFXRUN_WINE32_HOME=${SFXRUN_WINE32_HOME}")
  set_property(TEST branding_wine_i686 APPEND PROPERTY LABELS wine32)
endif()

# Hostile --icon inputs against the native builder (its peak memory asserted) and the i686 one
# under the 32-bit Wine, both branding the x86_64 stub.
sfxrun_add_wine_test(builder_cli_icons
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli_icons.sh $<TARGET_FILE:sfxrun-pack>
          ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_icons
  TIMEOUT 180)
sfxrun_add_wine32_test(builder_cli_icons_i686
  COMMAND env PACK_RUNNER=${SFXRUN_WINE32} bash ${CMAKE_CURRENT_LIST_DIR}/builder_cli_icons.sh
          ${SFXRUN_WIN32_DIR}/bin/sfxrun-pack.exe ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe
          ${CMAKE_CURRENT_BINARY_DIR}/builder_cli_icons_i686
  TIMEOUT 600)

# The POSIX stub carries no resources: branding it is refused before anything is written.
if(TARGET sfxrun-stub)
  add_test(NAME builder_cli_branding_posix
           COMMAND bash -c [=[out=$("$@" 2>&1); status=$?; echo "$out"; [ $status = 1 ] && [[ $out == *"brand Windows stubs only"* ]] && [ ! -e "$0" ]]=]
                   ${CMAKE_CURRENT_BINARY_DIR}/branded-posix.out
                   $<TARGET_FILE:sfxrun-pack> --stub $<TARGET_FILE:sfxrun-stub> --icon ${CMAKE_SOURCE_DIR}/resources/icon/stub-256.png
                   --version-string ProductName=x -o ${CMAKE_CURRENT_BINARY_DIR}/branded-posix.out $<TARGET_FILE:sfxrun-stub>)
endif()
